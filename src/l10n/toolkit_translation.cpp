/*
 * Translates the texts of Qt's own dialogs and gives file and print dialogs the direction of the
 * interface language. useToolkitTranslation is the entry: it drops the translator of the previous
 * call, passes the new direction to an event filter on the application, then picks a translator.
 * Kurdish gets the table and catalogue words, other right-to-left languages Qt's file behind a
 * wrapper, the rest Qt's file as it is. The installed translator and the filter are kept in
 * function statics, so the choice holds for the whole process.
 */
#include "l10n/toolkit_translation.h"

#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace l10n {

namespace {

// The texts of the toolkit's file and print dialogs in the two Kurdish languages, by the toolkit's English
// text (the toolkit ships no Kurdish translation). The words the catalogue has (Cancel, OK, Save, Print,
// Close, Delete) are read from it.
struct ToolkitText {
    // The lookup key, which has to equal the toolkit's source text to the character, "&" and colon
    // included: "&Open" and "Open" are two rows.
    const char* english;
    const char* sorani;
    const char* badini;
};

const ToolkitText kToolkitTexts[] = {
    { "Look in:", "سەیرکردن لە:", "بەرێ خۆ بدە:" },
    { "File &name:", "&ناوی فایل:", "&ناڤێ فایلی:" },
    { "Files of type:", "جۆری فایل:", "جۆرێ فایلی:" },
    { "&Open", "&کردنەوە", "&ڤەکرن" },
    { "Open", "کردنەوە", "ڤەکرن" },
    { "&Save", "&پاشەکەوتکردن", "&پاشەکەفتکرن" },
    { "Save As", "پاشەکەوتکردن وەک", "پاشەکەفتکرن وەک" },
    { "&Choose", "&هەڵبژاردن", "&هەلبژارتن" },
    { "Back", "گەڕانەوە", "ڤەگەڕیان" },
    { "Forward", "پێشەوە", "پێشڤە" },
    { "Go back", "گەڕانەوە", "ڤەگەڕیان" },
    { "Go forward", "پێشەوە", "پێشڤە" },
    { "Parent Directory", "بوخچەی سەرەوە", "بوخچا سەرێ" },
    { "Go to the parent directory", "بوخچەی سەرەوە", "بوخچا سەرێ" },
    { "Create New Folder", "بوخچەی نوێ", "بوخچەکا نوی" },
    { "Create a New Folder", "بوخچەی نوێ", "بوخچەکا نوی" },
    { "&New Folder", "&بوخچەی نوێ", "&بوخچەکا نوی" },
    { "New Folder", "بوخچەی نوێ", "بوخچەکا نوی" },
    { "List View", "لیست", "لیست" },
    { "Change to list view mode", "لیست", "لیست" },
    { "Detail View", "وردەکاری", "هویرگەهی" },
    { "Change to detail view mode", "وردەکاری", "هویرگەهی" },
    { "Directory:", "بوخچە:", "بوخچە:" },
    { "Find Directory", "دۆزینەوەی بوخچە", "دیتنا بوخچێ" },
    { "Recent Places", "شوێنە نوێیەکان", "جهێن دویماهیێ" },
    { "&Rename", "&ناوگۆڕین", "&ناڤگوهۆڕین" },
    { "Show &hidden files", "پیشاندانی فایلە &شاراوەکان", "نیشاندانا فایلێن &ڤەشارتی" },
    { "Are you sure you want to delete '%1'?", "دڵنیایت لە سڕینەوەی '%1'؟", "تو پشت راستی ژ ژێبرنا '%1'؟" },
    { "Name", "ناو", "ناڤ" },
    { "Size", "قەبارە", "قەبارە" },
    { "Type", "جۆر", "جۆر" },
    { "Kind", "جۆر", "جۆر" },
    { "Date Modified", "دوایین گۆڕانکاری", "دویماهیک گوهۆڕین" },
    { "Computer", "کۆمپیوتەر", "کۆمپیوتەر" },
    { "My Computer", "کۆمپیوتەرەکەم", "کۆمپیوتەرێ من" },
    { "All Files (*)", "هەموو فایلەکان (*)", "هەمی فایل (*)" },
    { "&Print", "&چاپکردن", "&چاپکرن" },
    { "Printer", "چاپکەر", "چاپکەر" },
    { "&Name:", "&ناو:", "&ناڤ:" },
    { "P&roperties", "&تایبەتمەندییەکان", "&تایبەتمەندی" },
    { "Properties", "تایبەتمەندییەکان", "تایبەتمەندی" },
    { "Location:", "شوێن:", "جه:" },
    { "Type:", "جۆر:", "جۆر:" },
    { "Output &file:", "&فایلی دەرچوو:", "&فایلێ دەرکەفتی:" },
    { "&Options >>", "&هەڵبژاردنەکان >>", "&هەلبژارتن >>" },
    { "&Options <<", "&هەڵبژاردنەکان <<", "&هەلبژارتن <<" },
    { "Options", "هەڵبژاردنەکان", "هەلبژارتن" },
    { "Copies", "دانەکان", "دانە" },
    { "Copies:", "ژمارەی دانە:", "ژمارا دانان:" },
    { "Collate", "ڕیزکردن", "ریزکرن" },
    { "Reverse", "پێچەوانە", "بەروڤاژی" },
    { "Print range", "مەودای چاپ", "مەودایێ چاپێ" },
    { "Print all", "هەمووی", "هەمی" },
    { "All Pages", "هەموو پەڕەکان", "هەمی پەر" },
    { "Pages from", "پەڕەکان لە", "پەر ژ" },
    { "to", "بۆ", "بۆ" },
    { "Current Page", "پەڕەی ئێستا", "پەرێ نوکە" },
    { "Selection", "دیاریکراو", "دەستنیشانکری" },
    { "Color Mode", "ڕەنگ", "رەنگ" },
    { "Color", "ڕەنگاوڕەنگ", "رەنگاورەنگ" },
    { "Grayscale", "ڕەش و سپی", "رەش و سپی" },
    { "Duplex Printing", "چاپی دوو ڕوو", "چاپا دوو روو" },
    { "Double Sided Printing", "چاپی دوو ڕوو", "چاپا دوو روو" },
    { "None", "هیچ", "چ" },
    { "Long side", "لای درێژ", "لایێ درێژ" },
    { "Short side", "لای کورت", "لایێ کورت" },
    { "Page Setup", "ڕێکخستنی پەڕە", "ڕێکخستنا پەری" },
    { "Paper", "کاغەز", "کاغەز" },
    { "Page size:", "قەبارەی پەڕە:", "قەبارێ پەری:" },
    { "Width:", "پانی:", "پانی:" },
    { "Height:", "بەرزی:", "بلندی:" },
    { "Orientation", "ئاراستە", "ئاراستە" },
    { "Portrait", "ستوونی", "ستوونی" },
    { "Landscape", "ئاسۆیی", "ئاسۆیی" },
    { "Margins", "پەراوێزەکان", "پەراوێز" },
    { "Print to File (PDF)", "چاپ بۆ فایل (PDF)", "چاپ بۆ فایلی (PDF)" },
    { "Local file", "فایلی ناوخۆیی", "فایلێ ناڤخۆیی" },
    { "Write PDF file", "نووسینی فایلی PDF", "نڤیسینا فایلێ PDF" },
    { "Automatic", "خۆکار", "خۆکار" },
};

// A translated text without its shortcut marks ("&&" stays a written "&"): under joined Arabic-script letters
// the underline of a shortcut reads as a mark of the letter.
QString withoutShortcutMarks(QString text)
{
    // U+E000, a private-use character, holds the place of "&&" while the single marks go. "A &&
    // &B" loses only the mark before B and ends as "A & B"; removing "&" first would lose both
    // kinds.
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

// A translation made of the table above and the catalogue's own words, without shortcut marks as the
// Arabic one; every other text stays English.
class KurdishToolkitTranslator : public QTranslator {
public:
    explicit KurdishToolkitTranslator(const QString& languageCode)
    {
        const bool sorani = languageCode == QLatin1String("ckb");
        for (const ToolkitText& t : kToolkitTexts)
            m_texts.insert(QString::fromUtf8(t.english), QString::fromUtf8(sorani ? t.sorani : t.badini));
        // Inserted after the table, so a catalogue word replaces a row with the same English text.
        // The texts are kept in m_texts, and translate() no longer needs the catalogue.
        if (const AppStrings* s = LocaleProvider::catalogueFor(languageCode)) {
            m_texts.insert(QStringLiteral("Cancel"), s->cancel());
            m_texts.insert(QStringLiteral("OK"), s->ok());
            m_texts.insert(QStringLiteral("Save"), s->save());
            m_texts.insert(QStringLiteral("Print"), s->print());
            m_texts.insert(QStringLiteral("Close"), s->close());
            m_texts.insert(QStringLiteral("&Delete"), QLatin1Char('&') + s->delete_());
            m_texts.insert(QStringLiteral("Delete"), s->delete_());
        }
    }

    // A QTranslator counts as empty until a file is loaded, and this one loads none.
    // installTranslator would then return false and send no LanguageChange event, so open widgets
    // would not hear of the new language.
    bool isEmpty() const override { return false; }

    // Context, disambiguation and number are ignored: one wording serves an English text wherever
    // the toolkit uses it.
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        // An unknown text gives a null QString, which stays null here and tells Qt to go on to the
        // next translator or the English source.
        return withoutShortcutMarks(m_texts.value(QString::fromUtf8(sourceText)));
    }

private:
    QHash<QString, QString> m_texts;
};

// The toolkit's Arabic translation with its shortcut marks taken out.
class JoinedScriptTranslator : public QTranslator {
public:
    bool loadToolkit(const QString& languageCode)
    {
        return m_toolkit.load(
            QStringLiteral("qtbase_") + languageCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }

    // Answers for the inner translator, since the wrapper's own base never loads a file and would
    // count as empty.
    bool isEmpty() const override { return m_toolkit.isEmpty(); }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        return withoutShortcutMarks(m_toolkit.translate(context, sourceText, disambiguation, n));
    }

private:
    QTranslator m_toolkit;
};

// The toolkit's own dialogs open as windows of their own, which take the application's direction (left to
// right: each of our windows sets its own). They take the interface language's direction here instead.
class ToolkitDialogDirection : public QObject {
public:
    // Read when a dialog is polished: a change reaches dialogs first shown later, not those
    // already open.
    Qt::LayoutDirection direction = Qt::LeftToRight;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees the events of its objects, so the cheap type
        // test comes first. Polish arrives before a widget is first shown, early enough to set the
        // direction. inherits() goes by class name and accepts subclasses, so with setProperty()
        // no widget header is needed.
        if (event->type() == QEvent::Polish && watched->isWidgetType()
            && (watched->inherits("QFileDialog") || watched->inherits("QAbstractPrintDialog")
                || watched->inherits("QPageSetupDialog") || watched->inherits("QPrintPropertiesDialog")))
            watched->setProperty("layoutDirection", QVariant::fromValue(direction));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void useToolkitTranslation(const QString& languageCode)
{
    // Qt does not take ownership of an installed translator, so it is kept here for as long as it
    // is in use.
    static std::unique_ptr<QTranslator> installed;
    static ToolkitDialogDirection* directions = nullptr;
    // Removed before anything can fail below: if no file loads, the previous language does not
    // linger in the dialogs.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Made once, as soon as an application object exists, and owned by it; a call before that
    // skips the filter and leaves it to a later one.
    if (!directions && QCoreApplication::instance()) {
        directions = new ToolkitDialogDirection;
        directions->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(directions);
    }
    const AppStrings* strings = LocaleProvider::catalogueFor(languageCode);
    // Set before the loads below, so the direction holds even if no translation is found. An
    // unsupported code keeps the previous one.
    if (directions && strings)
        directions->direction = strings->direction();
    // The toolkit has no Kurdish translation in either script: a small one of ours serves its file and print
    // dialogs.
    std::unique_ptr<QTranslator> translator;
    // Has to come before the direction test: a right-to-left Kurdish catalogue would otherwise end
    // in the branch that needs a file from the toolkit.
    if (languageCode == QLatin1String("ckb") || languageCode == QLatin1String("ku")) {
        translator = std::make_unique<KurdishToolkitTranslator>(languageCode);
    } else if (strings && strings->direction() == Qt::RightToLeft) {
        auto joined = std::make_unique<JoinedScriptTranslator>();
        if (!joined->loadToolkit(languageCode))
            return;
        translator = std::move(joined);
    } else {
        // Left-to-right languages and unsupported codes come here; without the wrapper the
        // shortcut marks stay.
        translator = std::make_unique<QTranslator>();
        if (!translator->load(
                QStringLiteral("qtbase_") + languageCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return;
    }
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
}

} // namespace l10n
