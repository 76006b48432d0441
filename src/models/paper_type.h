#pragma once
// The kinds of paper a visit is written on: each block of the visit board is one paper, and its kind
// decides what the block holds. Built-in papers follow the edition and the clinic switches; a clinic adds
// its own text papers and forms, and can rename built-in ones.

#include "models/clinic_form.h"
#include "models/visit.h"

#include <QList>
#include <QString>
#include <optional>

namespace models {

enum class PaperContent {
    text,
    handwriting,
    patientInfo,
    treatmentPlan,
    vitals,
    toothChart,
    chronicConditions,
    activeMedications,
    allergies,
    referral,
    attachments,
    form,
};

// A block's default size on the 12-column board.
struct BlockSize {
    int h = 0; // rows
    int w = 0; // columns
    friend bool operator==(const BlockSize&, const BlockSize&) = default;
};

struct PaperType {
    QString id;
    VisitItemType itemType = VisitItemType::other;
    QString name; // the clinic's name; empty for built-in papers
    PaperContent content = PaperContent::text;
    bool custom = false;
    std::optional<ClinicForm> form;

    // The patient field a patient-list content shows ("allergies", ...), or nothing.
    static std::optional<QString> contentKey(PaperContent content);
    bool isPanel() const;
    BlockSize defaultSize() const;

    // Papers are the same paper when their ids are equal.
    friend bool operator==(const PaperType& a, const PaperType& b) { return a.id == b.id; }
};

size_t qHash(const PaperType& paper, size_t seed = 0);

// The built-in papers of the current edition and clinic switches, built anew on each call.
QList<PaperType> builtInPapers();
QList<PaperType> builtInPapers(bool dental, bool referralsEnabled);

PaperType mergeClinicPaper(const PaperType& clinic, const std::optional<PaperType>& builtIn);

struct PaperLookup {
    QList<PaperType> custom; // the clinic's papers and form papers
    std::optional<QString> paperId;
    std::optional<QString> paperName;
};
// The paper a saved item was written on.
PaperType paperFor(VisitItemType type, const PaperLookup& lookup = {});

bool isPhoneHandwritingPaper(const PaperType& paper);

// The clinic's papers as the configuration document stores them (the list "papers"): entries without an
// id or a name, and repeated ids, are skipped; at most 60 are read. Never fails.
QList<PaperType> readClinicPapers(const cloud::Value& list);
cloud::ValueMap clinicPaperMap(const PaperType& paper);

} // namespace models
