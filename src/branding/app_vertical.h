#pragma once

#include <QString>
#include <optional>

// The edition of the connected clinic. One binary serves both; the clinic's configuration picks one.
enum class AppVertical { medical, dental };

// The process-wide edition: medical until a clinic configuration says otherwise. Only the clinic
// connection sets it (on load/connect) and puts it back to medical when the clinic is forgotten.
class Vertical {
public:
    static AppVertical current();
    static void setCurrent(AppVertical vertical);

    // "dental" (trimmed, any letter case) is the dental edition; anything else, none included, is medical.
    static AppVertical parse(const std::optional<QString>& text);
    static QString name(AppVertical vertical); // "medical" / "dental"
    static bool isDental() { return current() == AppVertical::dental; }

private:
    static AppVertical s_current;
};
