/*
 * Gives search tests a fixed set of patients and the answers to expect for them. A test calls
 * seed() once on an empty clinic, runs the query of each Row through the patient search, and
 * compares namesOf() of the result with the sorted found list. The comparison is for equality, so
 * a patient found wrongly fails a row just as a missing one does. The names and the queries are
 * built from the same letter constants, which must stay defined above them because they are read
 * during static initialisation.
 */
#pragma once
// Patients as one person typed their names, and the words another person types to find them: each word of
// each name, with the other forms of its letters (Arabic and Persian/Kurdish yeh, kaf and heh, ae written as
// heh and a non-joiner, hamza seats left out, harakat, tatweel, joiners, Latin accents and case).

#include "services/patients/patient_service.h"
#include "support/wait_for.h"

#include <QStringList>

namespace patient_search_table {

// The letters whose forms differ, spelled by code point so that a reader sees which form is meant.
inline const QString arYeh = QStringLiteral("\u064A");
inline const QString faYeh = QStringLiteral("\u06CC");
// Occurs in queries alone, no seeded name holds it: aisha ends in arYeh and is also asked for with
// this letter and with faYeh.
inline const QString maksura = QStringLiteral("\u0649");
inline const QString arKaf = QStringLiteral("\u0643");
inline const QString faKaf = QStringLiteral("\u06A9");
inline const QString heh = QStringLiteral("\u0647");
// One code point; the other spelling of the same sound takes two, heh followed by zwnj.
inline const QString ae = QStringLiteral("\u06D5");
inline const QString hehDo = QStringLiteral("\u06BE");
// Invisible in an editor, so it is joined in by name; here it always follows heh, where the pair
// stands for ae.
inline const QString zwnj = QStringLiteral("\u200C");
inline const QString zwj = QStringLiteral("\u200D");
inline const QString tatweel = QStringLiteral("\u0640");

// Arabic, typed on an Arabic keyboard.
inline const QString aisha = QStringLiteral("عائشة محمد عل") + arYeh;
inline const QString ahmad = QStringLiteral("أحمد إبراهيم السامرائ") + arYeh;
// Sorani, on a Sorani keyboard; and on an Arabic one (ae as heh with a non-joiner).
inline const QString hazhar = QStringLiteral("ه") + ae + QStringLiteral("ژار ") + faKaf + ae + QStringLiteral("ر")
    + faYeh + QStringLiteral("م");
// The second word is the second word of hazhar in other code points: arKaf, heh, zwnj and arYeh
// here, faKaf, ae and faYeh there. The three rows that ask for this word therefore expect both
// patients, whichever spelling is typed.
inline const QString aras
    = QStringLiteral("ئاراس ") + arKaf + heh + zwnj + QStringLiteral("ر") + arYeh + QStringLiteral("م");
inline const QString shilan = QStringLiteral("ش") + faYeh + QStringLiteral("لان عوم") + ae + QStringLiteral("ر ڕ") + ae
    + QStringLiteral("ش") + faYeh + QStringLiteral("د");
// Badini.
inline const QString nechirvan = QStringLiteral("نێچ") + faYeh + QStringLiteral("رڤان ئ") + faYeh
    + QStringLiteral("سماع") + faYeh + QStringLiteral("ل دۆس") + faKaf + faYeh;
// Stored with hehDo and searched with heh, the reverse of the hazhar row that types hehDo.
inline const QString hama = QStringLiteral("ژ") + faYeh + QStringLiteral("ان ") + hehDo + ae + QStringLiteral("م") + ae;
// Latin: Kurdish in Latin letters, and plain.
inline const QString shexo = QStringLiteral("Şêxo Bêrîvan");
// Three words, so that "hassan al" can test a query that starts at the second word and stops
// partway into the third.
inline const QString karim = QStringLiteral("Karim Hassan Ali");

// The order decides the phone and patient number seed() gives each name. The tests search with a
// limit of 10, so these nine can never be cut off by it; a much longer list could be.
inline QStringList names()
{
    return { aisha, ahmad, hazhar, aras, shilan, nechirvan, hama, shexo, karim };
}

struct Row {
    // Names the data row in one test and is read as Latin-1 in another's failure list, so keep it
    // plain ASCII and distinct.
    const char* tag;
    QString query;
    // Full names in any order, since the tests sort them before comparing.
    QStringList found;
};

inline QList<Row> rows()
{
    return {
        { "ar first word", QStringLiteral("عائشة"), { aisha } },
        { "ar first word, no hamza, heh for teh marbuta", QStringLiteral("عايشه"), { aisha } },
        { "ar second word", QStringLiteral("محمد"), { aisha } },
        { "ar third word, Persian yeh", QStringLiteral("عل") + faYeh, { aisha } },
        { "ar third word, alef maksura", QStringLiteral("عل") + maksura, { aisha } },
        { "ar third word with harakat", QStringLiteral("عَلِيّ"), { aisha } },
        { "ar third word with tatweel", QStringLiteral("ع") + tatweel + QStringLiteral("ل") + tatweel + arYeh,
            { aisha } },
        { "ar hamza on alef left out", QStringLiteral("احمد"), { ahmad } },
        { "ar hamza under alef left out", QStringLiteral("ابراهيم"), { ahmad } },
        { "ar hamza kept, Persian yeh", QStringLiteral("إبراه") + faYeh + QStringLiteral("م"), { ahmad } },
        { "ar third word, seat and maksura", QStringLiteral("السامرا") + arYeh + maksura, { ahmad } },
        { "ckb second word as typed", faKaf + ae + QStringLiteral("ر") + faYeh + QStringLiteral("م"),
            { aras, hazhar } },
        { "ckb second word, Arabic kaf and yeh", arKaf + ae + QStringLiteral("ر") + arYeh + QStringLiteral("م"),
            { aras, hazhar } },
        { "ckb second word, ae as heh and non-joiner",
            arKaf + heh + zwnj + QStringLiteral("ر") + arYeh + QStringLiteral("م"), { aras, hazhar } },
        { "ckb first word", QStringLiteral("ه") + ae + QStringLiteral("ژار"), { hazhar } },
        { "ckb first word, heh doachashmee", hehDo + ae + QStringLiteral("ژار"), { hazhar } },
        { "ckb first word on an Arabic keyboard", QStringLiteral("ئاراس"), { aras } },
        { "ckb whole name, other forms",
            QStringLiteral("ه") + heh + zwnj + QStringLiteral("ژار ") + arKaf + ae + QStringLiteral("ر") + arYeh
                + QStringLiteral("م"),
            { hazhar } },
        { "ckb three words: first", QStringLiteral("ش") + arYeh + QStringLiteral("لان"), { shilan } },
        { "ckb three words: second", QStringLiteral("عوم") + heh + zwnj + QStringLiteral("ر"), { shilan } },
        { "ckb three words: third", QStringLiteral("ڕ") + ae + QStringLiteral("ش") + faYeh + QStringLiteral("د"),
            { shilan } },
        { "kmr first word", QStringLiteral("نێچ") + arYeh + QStringLiteral("رڤان"), { nechirvan } },
        { "kmr second word, Arabic yeh",
            QStringLiteral("ئ") + arYeh + QStringLiteral("سماع") + arYeh + QStringLiteral("ل"), { nechirvan } },
        { "kmr third word, Arabic kaf and yeh", QStringLiteral("دۆس") + arKaf + arYeh, { nechirvan } },
        { "kmr third word with a joiner", QStringLiteral("دۆ") + zwj + QStringLiteral("س") + faKaf + faYeh,
            { nechirvan } },
        { "kmr first word, Arabic yeh", QStringLiteral("ژ") + arYeh + QStringLiteral("ان"), { hama } },
        { "kmr second word, heh for heh doachashmee", heh + ae + QStringLiteral("م") + ae, { hama } },
        { "latin first word as written", QStringLiteral("Şêxo"), { shexo } },
        { "latin first word without accents", QStringLiteral("sexo"), { shexo } },
        { "latin second word without accents", QStringLiteral("BERIVAN"), { shexo } },
        { "latin first word", QStringLiteral("karim"), { karim } },
        { "latin second word", QStringLiteral("Hassan"), { karim } },
        { "latin third word", QStringLiteral("ali"), { karim } },
        { "latin two words", QStringLiteral("hassan al"), { karim } },
    };
}

// Registers every name through the service, as the add-patient dialog does.
inline void seed(const cloud::Database& db)
{
    const services::PatientService service(db);
    int number = 0;
    for (const QString& name : names()) {
        models::Patient patient;
        patient.fullName = name;
        // Uses the number before the increment below: the first patient gets phone 07500000000 and
        // patient number 1, the ninth 07500000008 and 9. Past ten names the phone would grow by a
        // digit.
        patient.phone = QStringLiteral("0750000000%1").arg(number);
        patient.patientNumber = QString::number(++number);
        testing_support::waitFor(service.addPatient(patient));
    }
}

inline QStringList namesOf(const QList<models::Patient>& patients)
{
    QStringList found;
    for (const models::Patient& p : patients)
        found.append(p.fullName);
    // Search order is not under test, so it is dropped here; duplicates stay, and a patient
    // returned twice fails the comparison.
    found.sort();
    return found;
}

} // namespace patient_search_table
