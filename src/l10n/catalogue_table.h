#pragma once

#include "l10n/app_strings_keys.h"
#include "l10n/language.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

namespace l10n {

class AppStrings;

// The compiled text table as data, for the catalogue itself and for checks over every key.
class CatalogueTable {
public:
    struct Argument {
        QString name;
        bool integer;
    };
    struct FunctionInfo {
        TextKey key;
        QList<Argument> arguments;
    };

    static int keyCount() { return kTextKeyCount; }
    static const char* keyName(int key);
    // The key an alias row points at (after following chains), or -1 for a row with texts of its own.
    static int aliasTarget(int key);
    // The cell as written in the table (line breaks resolved); texts chosen by value keep their "|" pieces.
    static std::u16string_view cell(Language language, int key);
    // The texts with arguments and their argument names, in call order.
    static QList<FunctionInfo> functions();
    // Calls the text with arguments of that key (integers given as decimal text); nullopt when the key takes
    // no arguments or the count differs. Lets checks run over every such text without naming each one.
    static std::optional<QString> invoke(const AppStrings& strings, int key, const QStringList& args);
};

} // namespace l10n
