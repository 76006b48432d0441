// Turns the text tables (src/l10n/table/*.tsv) into the compiled catalogue:
//   <out>/l10n/app_strings_keys.h        enum of every key
//   <out>/l10n/app_strings_accessors.inc member functions of AppStrings, included in its class body
//   <out>/l10n/app_strings_data.cpp      the texts of the four languages, key names, aliases, and the
//                                        plain-substitution functions with arguments
// Any fault in the tables (duplicate key, missing column, empty text, alias to a missing key, a placeholder
// one language lacks) stops the build with file:line and the reason. Outputs are rewritten only when their
// content changed, so editing a wording recompiles one file, not every includer of the header.
//
// Plain C++ on purpose: it runs at build time before any Qt code exists.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLanguages = 4;
constexpr int kArabicColumn = 1; // the columns after the key: en, ar, ckb, ku
const char* const kHeader = "key\ten\tar\tckb\tku";

struct Argument {
    std::string name;
    bool integer;
};

enum class Shape {
    Plain,        // one piece, each argument exactly once
    CountForms,   // one piece; two (one|other); or five (one|two|few|many|other), the counting forms of Arabic.
                  // The one and two forms are verbatim; the others hold each argument once
    FollowUpHint, // four pieces: yesterday, days ago, today, window
};

struct Function {
    std::string key;
    std::vector<Argument> arguments;
    Shape shape = Shape::Plain;
};

// The texts with arguments. The signature is the contract with the callers; the wording lives in the table.
const std::vector<Function>& functions()
{
    static const std::vector<Function> list = {
        { "backTo", { { "pageLabel", false } } },
        { "updateAvailableBody", { { "latestVersion", false }, { "installedVersion", false } } },
        { "followUpInDays", { { "days", true } }, Shape::CountForms },
        { "followUpInMonths", { { "months", true } }, Shape::CountForms },
        { "patientCount", { { "count", true } }, Shape::CountForms },
        { "minuteCount", { { "count", true } }, Shape::CountForms },
        { "patientsWaitingCount", { { "count", true } }, Shape::CountForms },
        { "queueFollowUpHint", { { "daysSinceLastPaidVisit", true }, { "freeRevisitDays", true } },
            Shape::FollowUpHint },
        { "yourTurnMessage", { { "name", false }, { "clinic", false } } },
        { "queuedMessage", { { "name", false }, { "clinic", false }, { "date", false } } },
        { "followUpMessageDated", { { "name", false }, { "clinic", false }, { "date", false } } },
        { "rescheduledMessage", { { "name", false }, { "clinic", false }, { "date", false } } },
        { "paymentReminderMessage", { { "name", false }, { "clinic", false }, { "amount", false } } },
        { "portalAccountMessage",
            { { "name", false }, { "clinic", false }, { "link", false }, { "phone", false }, { "password", false } } },
        { "dictionaryUses", { { "count", true } } },
        { "dictionaryRestored", { { "count", true } } },
        { "formsSections", { { "count", true } } },
        { "wsTabsOpen", { { "count", true } } },
        { "wsTextSize", { { "size", true } } },
        { "wsLineSpacingAmount", { { "spacing", false } } },
        { "daysLate", { { "days", true } }, Shape::CountForms },
        { "monthOf", { { "monthIndex", true }, { "monthCount", true } } },
        { "writingPageOf", { { "page", true }, { "pages", true } } },
        { "figuresAsOf", { { "time", false } } },
        { "andMoreRecords", { { "count", false } } },
        { "backupRecordsSaved", { { "count", true } } },
        { "numberRequired", { { "field", false } } },
        { "numberNotValid", { { "field", false } } },
        { "numberNotWhole", { { "field", false } } },
        { "numberOutOfRange", { { "field", false }, { "minimum", false }, { "maximum", false } } },
        { "paymentCutToRemainder", { { "amount", false } } },
        { "dateOutOfRange", { { "first", false }, { "last", false } } },
        { "keptQueueAddGaveWay", { { "name", false }, { "date", false } } },
        { "keptWritesRefused", { { "what", false } } },
        { "resetMailBody", { { "email", false }, { "minutes", false }, { "link", false } } },
    };
    return list;
}

// Keys whose member function is written by hand (not a plain text getter).
// Constant texts that show {tokens} as words (the tokens a person may type into a message template).
const std::set<std::string> kLiteralTokens = { "messageWordingHint" };

const std::set<std::string> kHandWritten = {"direction", "weekdayNamesShort"};
// Names the class itself uses; a key may not take them.
const std::set<std::string> kReserved = {"text", "languageId"};
const std::set<std::string> kCppKeywords = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "continue", "default", "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "not",
    "operator", "or", "private", "protected", "public", "register", "return", "short", "signed", "sizeof",
    "static", "struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "xor", "signals", "slots", "emit"};

struct Row {
    std::string key;
    std::string file;
    int line = 0;
    std::string alias;                     // target key when this row is an alias
    std::string texts[kLanguages];         // unescaped UTF-8
};

std::vector<std::string> g_errors;

void fail(const Row& r, const std::string& why)
{
    g_errors.push_back(r.file + ":" + std::to_string(r.line) + ": " + r.key + ": " + why);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

bool unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (i + 1 >= in.size())
            return false;
        const char n = in[++i];
        if (n == 'n')
            out += '\n';
        else if (n == '\\')
            out += '\\';
        else
            return false;
    }
    return true;
}

bool isLowerCamel(const std::string& k)
{
    if (k.empty() || !(k[0] >= 'a' && k[0] <= 'z'))
        return false;
    return std::all_of(k.begin(), k.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Placeholders are {identifier}; anything else in braces is text.
std::multiset<std::string> placeholders(const std::string& s)
{
    std::multiset<std::string> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '{')
            continue;
        const size_t close = s.find('}', i + 1);
        if (close == std::string::npos)
            break;
        const std::string name = s.substr(i + 1, close - i - 1);
        if (isLowerCamel(name)) {
            out.insert(name);
            i = close;
        }
    }
    return out;
}

std::string memberName(const std::string& key)
{
    return kCppKeywords.count(key) ? key + "_" : key;
}

void checkFunctionRow(const Row& r, const Function& f)
{
    std::multiset<std::string> once;
    for (const auto& a : f.arguments)
        once.insert(a.name);
    for (int l = 0; l < kLanguages; ++l) {
        const auto pieces = split(r.texts[l], '|');
        auto expect = [&](size_t i, const std::multiset<std::string>& want) {
            if (placeholders(pieces[i]) != want)
                fail(r, "column " + std::to_string(l + 2) + " piece " + std::to_string(i + 1) +
                            " does not hold its arguments exactly once");
            if (pieces[i].empty())
                fail(r, "column " + std::to_string(l + 2) + " has an empty piece");
        };
        switch (f.shape) {
        case Shape::Plain:
            if (pieces.size() != 1) {
                fail(r, "column " + std::to_string(l + 2) + " must be one piece");
                break;
            }
            expect(0, once);
            break;
        case Shape::CountForms:
            if (pieces.size() == 1) {
                expect(0, once);
            } else if (pieces.size() == 2) {
                expect(0, {});
                expect(1, once);
            } else if (pieces.size() == 5) {
                expect(0, {});
                expect(1, {});
                for (size_t i = 2; i < 5; ++i)
                    expect(i, once);
            } else {
                fail(r,
                    "column " + std::to_string(l + 2)
                        + " must be one piece, two (one|other) or five"
                          " (one|two|few|many|other)");
            }
            // Arabic counts one, two, three to ten and eleven on with words of their own: one form for every
            // number reads "after 14 days" with the plural of three to ten.
            if (l == kArabicColumn && pieces.size() != 5)
                fail(r, "the Arabic column of a counted text needs its five forms (one|two|few|many|other)");
            break;
        case Shape::FollowUpHint:
            if (pieces.size() != 4) {
                fail(r, "column " + std::to_string(l + 2) + " must be four pieces (yesterday|days ago|today|window)");
                break;
            }
            expect(0, {});
            expect(1, {"daysSinceLastPaidVisit"});
            expect(2, {});
            expect(3, {"freeRevisitDays"});
            break;
        }
    }
}

std::string cppLiteral(const std::string& s)
{
    std::string out = "u\"";
    for (unsigned char c : s) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += char(c);
    }
    return out + "\"";
}

void writeIfChanged(const fs::path& path, const std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == content)
            return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        std::cerr << "catalogue: cannot write " << path << "\n";
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: catalogue_gen <output folder> <table.tsv>...\n";
        return 2;
    }
    const fs::path outDir = argv[1];
    std::vector<std::string> files(argv + 2, argv + argc);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return fs::path(a).filename() < fs::path(b).filename();
    });

    std::vector<Row> rows;
    std::map<std::string, size_t> index;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << file << ": cannot read\n";
            return 1;
        }
        const std::string shortName = fs::path(file).filename().string();
        std::string line;
        int number = 0;
        bool header = false;
        while (std::getline(in, line)) {
            ++number;
            if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
                line.erase(0, 3);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            if (!header) {
                if (line != kHeader) {
                    g_errors.push_back(shortName + ":" + std::to_string(number) + ": the first row must be the header \"key\ten\tar\tckb\tku\"");
                    break;
                }
                header = true;
                continue;
            }
            const auto cells = split(line, '\t');
            Row r;
            r.key = cells[0];
            r.file = shortName;
            r.line = number;
            if (cells.size() != 1 + kLanguages) {
                fail(r, "has " + std::to_string(cells.size()) + " columns, not 5");
                continue;
            }
            if (!isLowerCamel(r.key)) {
                fail(r, "a key is one lower camel case word");
                continue;
            }
            if (kReserved.count(r.key)) {
                fail(r, "the name is taken by the catalogue class itself");
                continue;
            }
            if (index.count(r.key)) {
                const Row& first = rows[index[r.key]];
                fail(r, "duplicate key, first at " + first.file + ":" + std::to_string(first.line));
                continue;
            }
            if (!cells[1].empty() && cells[1][0] == '=') {
                r.alias = cells[1].substr(1);
                if (!cells[2].empty() || !cells[3].empty() || !cells[4].empty())
                    fail(r, "an alias row leaves the ar, ckb and ku columns empty");
            } else {
                for (int l = 0; l < kLanguages; ++l) {
                    if (cells[1 + l].empty())
                        fail(r, "column " + std::to_string(l + 2) + " is empty");
                    else if (!unescape(cells[1 + l], r.texts[l]))
                        fail(r, "column " + std::to_string(l + 2) + " has a backslash other than \\n or \\\\");
                }
            }
            index[r.key] = rows.size();
            rows.push_back(std::move(r));
        }
        if (!header && g_errors.empty())
            g_errors.push_back(shortName + ": no header row");
    }

    // Resolve aliases (chains allowed, cycles and dangling targets not).
    std::vector<int> target(rows.size(), -1);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].alias.empty())
            continue;
        size_t at = i;
        std::set<size_t> seen{i};
        while (!rows[at].alias.empty()) {
            const auto it = index.find(rows[at].alias);
            if (it == index.end()) {
                fail(rows[i], "alias of a missing key \"" + rows[at].alias + "\"");
                break;
            }
            if (!seen.insert(it->second).second) {
                fail(rows[i], "alias cycle");
                break;
            }
            at = it->second;
        }
        if (rows[at].alias.empty()) {
            target[i] = int(at);
            for (int l = 0; l < kLanguages; ++l)
                rows[i].texts[l] = rows[at].texts[l];
        }
    }

    std::map<std::string, const Function*> fnByKey;
    for (const auto& f : functions())
        fnByKey[f.key] = &f;
    for (const auto& f : functions()) {
        if (!index.count(f.key))
            continue; // a missing row is reported below, once for every missing key
        const Row& r = rows[index[f.key]];
        if (!r.alias.empty())
            fail(r, "a text with arguments cannot be an alias");
        else
            checkFunctionRow(r, f);
    }
    for (const auto& r : rows) {
        if (!r.alias.empty() || fnByKey.count(r.key))
            continue;
        if (r.key == "weekdayNamesShort") {
            for (int l = 0; l < kLanguages; ++l) {
                const auto days = split(r.texts[l], '|');
                if (days.size() != 7 || std::any_of(days.begin(), days.end(), [](auto& d) { return d.empty(); }))
                    fail(r, "column " + std::to_string(l + 2) + " must be seven names separated by |");
            }
            continue;
        }
        if (r.key == "direction") {
            for (int l = 0; l < kLanguages; ++l)
                if (r.texts[l] != "ltr" && r.texts[l] != "rtl")
                    fail(r, "column " + std::to_string(l + 2) + " must be ltr or rtl");
            continue;
        }
        // A constant text is shown as it is: it names no placeholder, unless it is a hint that lists the
        // message templates' own tokens as words; every language names the same ones.
        for (int l = 0; l < kLanguages; ++l)
            if (!placeholders(r.texts[l]).empty() && !kLiteralTokens.count(r.key))
                fail(r,
                    "column " + std::to_string(l + 2)
                        + " names a {placeholder}: a text with arguments belongs to the list of functions");
        for (int l = 1; l < kLanguages; ++l)
            if (placeholders(r.texts[l]) != placeholders(r.texts[0]))
                fail(r, "column " + std::to_string(l + 2) + " names other {placeholders} than the English text");
    }
    for (const char* required : {"direction", "localeCode", "weekdayNamesShort"})
        if (!index.count(required))
            g_errors.push_back(std::string("the table has no row \"") + required + "\"");

    if (!g_errors.empty()) {
        for (const auto& e : g_errors)
            std::cerr << e << "\n";
        std::cerr << "catalogue: " << g_errors.size() << " fault(s) in the text tables\n";
        return 1;
    }

    // --- app_strings_keys.h -------------------------------------------------------------------------------
    std::ostringstream keys;
    keys << "// Generated from src/l10n/table/*.tsv; do not edit.\n#pragma once\n\nnamespace l10n {\n\n"
         << "enum class TextKey : unsigned short {\n";
    for (const auto& r : rows)
        keys << "    " << memberName(r.key) << ",\n";
    keys << "};\n\ninline constexpr int kTextKeyCount = " << rows.size() << ";\n\n} // namespace l10n\n";

    // --- app_strings_accessors.inc ------------------------------------------------------------------------
    std::ostringstream acc;
    acc << "// Generated from src/l10n/table/*.tsv; do not edit. Included inside class AppStrings.\n";
    for (const auto& r : rows) {
        if (kHandWritten.count(r.key))
            continue;
        const auto fn = fnByKey.find(r.key);
        if (fn == fnByKey.end()) {
            // An alias reads its target's slot, so the two can never drift apart.
            const size_t slot = target[index[r.key]] >= 0 ? size_t(target[index[r.key]]) : index[r.key];
            acc << "QString " << memberName(r.key) << "() const { return m_texts[" << slot << "]; }\n";
            continue;
        }
        acc << "QString " << memberName(r.key) << "(";
        for (size_t a = 0; a < fn->second->arguments.size(); ++a) {
            const auto& arg = fn->second->arguments[a];
            acc << (a ? ", " : "") << (arg.integer ? "int " : "const QString& ") << arg.name;
        }
        acc << ") const;\n";
    }

    // --- app_strings_data.cpp -----------------------------------------------------------------------------
    std::ostringstream data;
    data << "// Generated from src/l10n/table/*.tsv; do not edit.\n"
         << "#include \"l10n/app_strings.h\"\n#include \"l10n/catalogue_table.h\"\n#include \"l10n/placeholder_fill.h\"\n#include \"l10n/text_forms.h\"\n\n"
         << "#include <string_view>\n\nusing namespace std::string_view_literals;\n\nnamespace l10n {\nnamespace {\n\n";
    const char* langNames[kLanguages] = {"En", "Ar", "Ckb", "Ku"};
    for (int l = 0; l < kLanguages; ++l) {
        data << "constexpr std::u16string_view k" << langNames[l] << "[" << rows.size() << "] = {\n";
        for (size_t i = 0; i < rows.size(); ++i)
            data << "    " << cppLiteral(rows[i].texts[l]) << "sv, // " << rows[i].key << "\n";
        data << "};\n\n";
    }
    data << "constexpr const char* kNames[" << rows.size() << "] = {\n";
    for (const auto& r : rows)
        data << "    \"" << r.key << "\",\n";
    data << "};\n\nconstexpr short kAliasTargets[" << rows.size() << "] = {\n   ";
    for (size_t i = 0; i < rows.size(); ++i)
        data << " " << target[i] << ",";
    data << "\n};\n\n} // namespace\n\n"
         << "std::u16string_view CatalogueTable::cell(Language language, int key)\n{\n"
         << "    switch (language) {\n";
    for (int l = 0; l < kLanguages; ++l)
        data << "    case Language::" << langNames[l] << ":\n        return k" << langNames[l] << "[key];\n";
    data << "    }\n    return {};\n}\n\n"
         << "const char* CatalogueTable::keyName(int key)\n{\n    return kNames[key];\n}\n\n"
         << "int CatalogueTable::aliasTarget(int key)\n{\n    return kAliasTargets[key];\n}\n\n";
    data << "QList<CatalogueTable::FunctionInfo> CatalogueTable::functions()\n{\n    return {\n";
    for (const auto& f : functions()) {
        if (!index.count(f.key))
            continue;
        data << "        {TextKey::" << f.key << ", {";
        for (size_t a = 0; a < f.arguments.size(); ++a)
            data << (a ? ", " : "") << "{QStringLiteral(\"" << f.arguments[a].name << "\"), "
                 << (f.arguments[a].integer ? "true" : "false") << "}";
        data << "}},\n";
    }
    data << "    };\n}\n\n";
    data << "std::optional<QString> CatalogueTable::invoke(const AppStrings& strings, int key, const QStringList& args)\n{\n"
         << "    switch (TextKey(key)) {\n";
    for (const auto& f : functions()) {
        if (!index.count(f.key))
            continue;
        data << "    case TextKey::" << f.key << ":\n        if (args.size() != " << f.arguments.size()
             << ")\n            return std::nullopt;\n        return strings." << f.key << "(";
        for (size_t a = 0; a < f.arguments.size(); ++a)
            data << (a ? ", " : "") << "args[" << a << "]" << (f.arguments[a].integer ? ".toInt()" : "");
        data << ");\n";
    }
    data << "    default:\n        return std::nullopt;\n    }\n}\n\n";
    for (const auto& f : functions()) {
        if (!index.count(f.key))
            continue;
        const size_t slot = index[f.key];
        data << "QString AppStrings::" << f.key << "(";
        for (size_t a = 0; a < f.arguments.size(); ++a)
            data << (a ? ", " : "") << (f.arguments[a].integer ? "int " : "const QString& ") << f.arguments[a].name;
        data << ") const\n{\n    return ";
        switch (f.shape) {
        case Shape::CountForms:
            data << "countForm(m_texts[" << slot << "], u\"" << f.arguments[0].name << "\", " << f.arguments[0].name << ")";
            break;
        case Shape::FollowUpHint:
            data << "followUpHint(m_texts[" << slot << "], " << f.arguments[0].name << ", " << f.arguments[1].name << ")";
            break;
        case Shape::Plain:
            data << "fillPlaceholders(m_texts[" << slot << "], {";
            for (size_t a = 0; a < f.arguments.size(); ++a) {
                const auto& arg = f.arguments[a];
                data << (a ? ", " : "") << "{u\"" << arg.name << "\", "
                     << (arg.integer ? "QString::number(" + arg.name + ")" : arg.name) << "}";
            }
            data << "})";
            break;
        }
        data << ";\n}\n\n";
    }
    data << "} // namespace l10n\n";

    writeIfChanged(outDir / "l10n" / "app_strings_keys.h", keys.str());
    writeIfChanged(outDir / "l10n" / "app_strings_accessors.inc", acc.str());
    writeIfChanged(outDir / "l10n" / "app_strings_data.cpp", data.str());
    return 0;
}
