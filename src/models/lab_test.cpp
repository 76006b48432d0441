/*
 * Converts laboratory orders between the LabTest record and the key/value map of its stored
 * document, and turns the two dental enums into stored words and display labels. Reading fills in
 * a default or an unset optional where a document lacks a field, and folds the older one-image
 * form into the list form. Writing goes the other way, but leaves out the dental part unless the
 * kind says dental case. The document id travels outside the map: it is passed in when reading and
 * not written back.
 */
#include "models/lab_test.h"

#include "l10n/app_strings.h"

namespace models {

namespace {

// One table serves both directions, so a word changed here changes what is written and also stops
// documents holding the old word from being recognised. A new enumerator needs its row here.
const EnumWire<DentalCaseType> caseTypeWire[] = {
    {DentalCaseType::crown, "crown"},       {DentalCaseType::bridge, "bridge"},
    {DentalCaseType::denture, "denture"},   {DentalCaseType::veneer, "veneer"},
    {DentalCaseType::nightGuard, "night_guard"}, {DentalCaseType::ortho, "ortho"},
};

const EnumWire<DentalCaseStage> stageWire[] = {
    {DentalCaseStage::ordered, "ordered"}, {DentalCaseStage::inLab, "in_lab"},
    {DentalCaseStage::tryIn, "try_in"},    {DentalCaseStage::ready, "ready"},
    {DentalCaseStage::delivered, "delivered"},
};

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    // Unset and empty text become the same thing, so callers need to test only for a missing
    // value.
    return text && text->isEmpty() ? std::nullopt : text;
}

// An image list, or for older documents without the list a list of their single image.
std::optional<QStringList> imageList(const ValueMap& m, const QString& listKey, const QString& singleKey)
{
    // The list key is asked first, and the single key counts only when no list is there. With both
    // stored, the single image is therefore not added to the list a second time.
    if (readOptionalList(m, listKey))
        return readTextList(m, listKey);
    const auto single = m.constFind(singleKey);
    // Only the type is checked: an empty string still gives a list of one empty entry, while null
    // or a number gives no list.
    if (single != m.cend() && single->isString())
        return QStringList{single->toString()};
    return std::nullopt;
}

Value optionalTextListValue(const std::optional<QStringList>& list)
{
    return list ? textListValue(*list) : Value();
}

} // namespace

std::optional<DentalCaseType> dentalCaseTypeFromString(const QString& text)
{
    return enumFromWireOpt(text, caseTypeWire);
}

QString dentalCaseTypeName(DentalCaseType type)
{
    return enumToWire(type, caseTypeWire);
}

DentalCaseStage dentalCaseStageFromString(const QString& text)
{
    // Stage always has a value, so unknown words fall back to the first stage, unlike the case
    // type, which stays unset.
    return enumFromWire(text, stageWire, DentalCaseStage::ordered);
}

QString dentalCaseStageName(DentalCaseStage stage)
{
    return enumToWire(stage, stageWire);
}

QString dentalCaseStageLabel(const l10n::AppStrings& strings, DentalCaseStage stage)
{
    // Without a default branch the compiler can warn when a new stage has no label. The return
    // after the switch serves only a value outside the enumerators.
    switch (stage) {
    case DentalCaseStage::ordered:
        return strings.stageOrdered();
    case DentalCaseStage::inLab:
        return strings.stageInLab();
    case DentalCaseStage::tryIn:
        return strings.stageTryIn();
    case DentalCaseStage::ready:
        return strings.stageReady();
    case DentalCaseStage::delivered:
        return strings.stageDelivered();
    }
    return strings.stageOrdered();
}

LabTest LabTest::fromFirestore(const QString& id, const ValueMap& m)
{
    LabTest t;
    t.id = id;
    t.patientId = readText(m, QStringLiteral("patientId"));
    t.visitId = readText(m, QStringLiteral("visitId"));
    t.testName = readText(m, QStringLiteral("testName"));
    t.result = readOptionalText(m, QStringLiteral("result"));
    t.normalRange = readOptionalText(m, QStringLiteral("normalRange"));
    t.status = readText(m, QStringLiteral("status"), LabTestStatus::pending);
    t.isAbnormal = readBool(m, QStringLiteral("isAbnormal"));
    t.orderedAt = readTime(m, QStringLiteral("orderedAt"));
    t.completedAt = readOptionalTime(m, QStringLiteral("completedAt"));
    t.resultImageUrl = readOptionalText(m, QStringLiteral("resultImageUrl"));
    t.cloudinaryPublicId = readOptionalText(m, QStringLiteral("cloudinaryPublicId"));
    // The single key feeds both its own field and, for an older document, this list. Such a
    // document gains the list key the next time the record is written through toMap.
    t.resultImageUrls = imageList(m, QStringLiteral("resultImageUrls"), QStringLiteral("resultImageUrl"));
    t.cloudinaryPublicIds = imageList(m, QStringLiteral("cloudinaryPublicIds"), QStringLiteral("cloudinaryPublicId"));
    t.patientName = readOptionalText(m, QStringLiteral("patientName"));
    t.labId = nonEmpty(readOptionalText(m, QStringLiteral("labId")));
    t.labName = nonEmpty(readOptionalText(m, QStringLiteral("labName")));
    // Missing and empty kinds both become a plain test. Any other text is kept as it stands, but
    // only the dental_case word makes isDentalCase true.
    t.kind = nonEmpty(readOptionalText(m, QStringLiteral("kind"))).value_or(LabTestKinds::test);
    t.caseType = readOptionalEnum(m, QStringLiteral("caseType"), caseTypeWire);
    // A plain test also ends up with the ordered stage, so the stage means something only after
    // isDentalCase has been checked.
    t.stage = readEnum(m, QStringLiteral("stage"), stageWire, DentalCaseStage::ordered);
    t.toothNumbers = readWholeNumberList(m, QStringLiteral("toothNumbers"));
    t.shade = readOptionalText(m, QStringLiteral("shade"));
    t.material = readOptionalText(m, QStringLiteral("material"));
    t.impressionDate = readOptionalTime(m, QStringLiteral("impressionDate"));
    t.dueDate = readOptionalTime(m, QStringLiteral("dueDate"));
    t.caseNotes = readOptionalText(m, QStringLiteral("caseNotes"));
    return t;
}

ValueMap LabTest::toMap() const
{
    ValueMap m;
    m.insert(QStringLiteral("patientId"), patientId);
    m.insert(QStringLiteral("visitId"), visitId);
    m.insert(QStringLiteral("testName"), testName);
    m.insert(QStringLiteral("result"), optionalTextValue(result));
    m.insert(QStringLiteral("normalRange"), optionalTextValue(normalRange));
    m.insert(QStringLiteral("status"), status);
    m.insert(QStringLiteral("isAbnormal"), isAbnormal);
    m.insert(QStringLiteral("orderedAt"), timeValue(orderedAt));
    m.insert(QStringLiteral("completedAt"), optionalTimeValue(completedAt));
    m.insert(QStringLiteral("resultImageUrl"), optionalTextValue(resultImageUrl));
    m.insert(QStringLiteral("cloudinaryPublicId"), optionalTextValue(cloudinaryPublicId));
    // Unlike the single image fields, which are written as null when unset, an unset list leaves
    // its key out of the map altogether. A list that is set but empty is still written.
    if (resultImageUrls)
        m.insert(QStringLiteral("resultImageUrls"), optionalTextListValue(resultImageUrls));
    if (cloudinaryPublicIds)
        m.insert(QStringLiteral("cloudinaryPublicIds"), optionalTextListValue(cloudinaryPublicIds));
    m.insert(QStringLiteral("patientName"), optionalTextValue(patientName));
    // The lab id is written as empty text rather than null when unset, so the stored field is text
    // in both cases. fromFirestore turns the empty text back into an unset value through nonEmpty.
    m.insert(QStringLiteral("labId"), labId.value_or(QString()));
    m.insert(QStringLiteral("labName"), optionalTextValue(labName));
    // The test is on the kind alone. A shade or due date set on a record of another kind is
    // dropped here, and so is a kind that is neither of the known words, which then reads back as
    // a plain test.
    if (!isDentalCase())
        return m;
    m.insert(QStringLiteral("kind"), kind);
    // An unset case type is written as null, which keeps it apart from a real choice; the name
    // lookup needs a value to work on.
    m.insert(QStringLiteral("caseType"), caseType ? Value(dentalCaseTypeName(*caseType)) : Value());
    m.insert(QStringLiteral("stage"), dentalCaseStageName(stage));
    m.insert(QStringLiteral("toothNumbers"), intListValue(toothNumbers));
    m.insert(QStringLiteral("shade"), optionalTextValue(shade));
    m.insert(QStringLiteral("material"), optionalTextValue(material));
    m.insert(QStringLiteral("impressionDate"), optionalTimeValue(impressionDate));
    m.insert(QStringLiteral("dueDate"), optionalTimeValue(dueDate));
    m.insert(QStringLiteral("caseNotes"), optionalTextValue(caseNotes));
    return m;
}

LabTest LabTest::copyWith(const QString& newId) const
{
    // Everything except the id is copied, including status, results and image lists, so a copy
    // meant as a fresh order must have those reset by the caller.
    LabTest copy = *this;
    copy.id = newId;
    return copy;
}

} // namespace models
