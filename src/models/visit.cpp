/*
 * Converts visits, their note items and handwritten points between the structs and stored maps.
 * Visit::fromFirestore builds embedded items through VisitItem::fromMap, which in turn reads
 * points and form answers; an item read from its own document takes the same path with an id
 * added. On writing, an item's two map forms share mapWithoutCreation and differ just in how the
 * creation time goes in. A visit's map carries no items, so they have to be written separately.
 */
#include "models/visit.h"

#include "models/record_lists.h"

namespace models {

namespace {

// These texts are stored data. A type text not found here reads as other, so renaming one would
// turn existing items of that type into other.
constexpr EnumWire<VisitItemType> kItemTypes[] = {
    {VisitItemType::note, "note"},   {VisitItemType::medicine, "medicine"}, {VisitItemType::test, "test"},
    {VisitItemType::sonar, "sonar"}, {VisitItemType::xray, "xray"},         {VisitItemType::other, "other"},
};
constexpr EnumWire<ImagingKind> kImagingKinds[] = {
    {ImagingKind::periapical, "periapical"},
    {ImagingKind::bitewing, "bitewing"},
    {ImagingKind::panoramic, "panoramic"},
    {ImagingKind::cbct, "cbct"},
};

const QString kPatientId = QStringLiteral("patientId");
const QString kDoctorId = QStringLiteral("doctorId");
const QString kDiagnosis = QStringLiteral("diagnosis");
const QString kPrescription = QStringLiteral("prescription");
const QString kGeneralNotes = QStringLiteral("generalNotes");
const QString kHandwritingImageUrl = QStringLiteral("handwritingImageUrl");
const QString kBookingId = QStringLiteral("bookingId");

const QString kType = QStringLiteral("type");
const QString kTitle = QStringLiteral("title");
const QString kTextContent = QStringLiteral("textContent");
const QString kDrawingText = QStringLiteral("drawingText");
const QString kDrawingImageUrl = QStringLiteral("drawingImageUrl");
const QString kDrawingPoints = QStringLiteral("drawingPoints");
const QString kImagingKind = QStringLiteral("imagingKind");
const QString kToothNumbers = QStringLiteral("toothNumbers");
const QString kPaperId = QStringLiteral("paperId");
const QString kPaperName = QStringLiteral("paperName");
const QString kFontSize = QStringLiteral("fontSize");
const QString kLineHeight = QStringLiteral("lineHeight");
const QString kAlign = QStringLiteral("align");
const QString kFormId = QStringLiteral("formId");
const QString kFormValues = QStringLiteral("formValues");

const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");
const QString kT = QStringLiteral("t");
const QString kP = QStringLiteral("p");
const QString kMove = QStringLiteral("move");
const QString kTap = QStringLiteral("tap");

// Answers by answer key: anything but a map reads as none; only non-empty texts are answers.
QMap<QString, QString> readFormValues(const cloud::ValueMap& m)
{
    QMap<QString, QString> out;
    const auto it = m.constFind(kFormValues);
    if (it == m.constEnd() || !it->isMap())
        return out;
    const cloud::ValueMap values = it->toMap();
    for (auto v = values.cbegin(); v != values.cend(); ++v) {
        // Answers "yes", "" and the number 3 under three keys leave one entry, the "yes".
        if (v->isString() && !v->toString().isEmpty())
            out.insert(v.key(), v->toString());
    }
    return out;
}

} // namespace

VisitItemType visitItemTypeFromString(const QString& text)
{
    return enumFromWire(text, kItemTypes, VisitItemType::other);
}

QString visitItemTypeName(VisitItemType type)
{
    return enumToWire(type, kItemTypes);
}

std::optional<ImagingKind> imagingKindFromString(const QString& text)
{
    return enumFromWireOpt(text, kImagingKinds);
}

QString imagingKindName(ImagingKind kind)
{
    return enumToWire(kind, kImagingKinds);
}

QList<VisitItemType> visitItemTypesFor(bool dental)
{
    // The flag decides just the fourth entry. An item of the imaging type not offered can still be
    // read and written, as the type table holds both.
    return {VisitItemType::note, VisitItemType::medicine, VisitItemType::test,
            dental ? VisitItemType::xray : VisitItemType::sonar, VisitItemType::other};
}

// ---- handwriting ------------------------------------------------------------------------------------------

HandwritingPoint HandwritingPoint::fromMap(const cloud::ValueMap& m)
{
    // A missing key gives an empty value, which is not a string, so the point starts a new stroke,
    // as does any text but "move".
    const cloud::Value t = m.value(kT);
    return {readDouble(m, kX), readDouble(m, kY), t.isString() && t.toString() == kMove, readDouble(m, kP, 1.0)};
}

cloud::ValueMap HandwritingPoint::toMap() const
{
    cloud::ValueMap m{{kX, x}, {kY, y}, {kT, move ? kMove : kTap}};
    // fromMap puts 1.0 back when the key is absent, so leaving it out loses nothing: 0.5 is
    // stored, 1.0 is not. As a negated equality, the test also stores a NaN.
    if (!(p == 1.0))
        m.insert(kP, p);
    return m;
}

// ---- items ------------------------------------------------------------------------------------------------

VisitItem VisitItem::fromFirestore(const QString& id, const cloud::ValueMap& data)
{
    return fromMap(data, id);
}

VisitItem VisitItem::fromMap(const cloud::ValueMap& m, const QString& id)
{
    VisitItem item;
    item.id = id;
    item.type = readEnum(m, kType, kItemTypes, VisitItemType::other);
    item.title = readText(m, kTitle);
    item.textContent = readOptionalText(m, kTextContent);
    item.drawingText = readOptionalText(m, kDrawingText);
    item.drawingImageUrl = readOptionalText(m, kDrawingImageUrl);
    item.drawingPoints = readRecordList<HandwritingPoint>(m, kDrawingPoints, Elements::DropOthers);
    item.createdAt = readTime(m, VisitKeys::createdAt);
    item.order = readInt(m, VisitKeys::order);
    item.imagingKind = readOptionalEnum(m, kImagingKind, kImagingKinds);
    item.toothNumbers = readWholeNumberList(m, kToothNumbers);
    item.paperId = readOptionalTrimmedText(m, kPaperId);
    item.paperName = readOptionalTrimmedText(m, kPaperName);
    item.fontSize = readOptionalDouble(m, kFontSize);
    item.lineHeight = readOptionalDouble(m, kLineHeight);
    item.align = readOptionalTrimmedText(m, kAlign);
    item.formId = readOptionalTrimmedText(m, kFormId);
    item.formValues = readFormValues(m);
    return item;
}

cloud::ValueMap VisitItem::mapWithoutCreation() const
{
    // These keys are present in each item map, even when the optional texts are none; drawing
    // points, imaging kind and tooth numbers below go in only when there is something to store.
    // The id is not written, and createdAt is left to the two callers because they store it
    // differently.
    cloud::ValueMap m{
        {kType, visitItemTypeName(type)},
        {kTitle, title},
        {kTextContent, optionalTextValue(textContent)},
        {kDrawingText, optionalTextValue(drawingText)},
        {kDrawingImageUrl, optionalTextValue(drawingImageUrl)},
        {VisitKeys::order, order},
    };
    if (!drawingPoints.isEmpty())
        m.insert(kDrawingPoints, recordListValue(drawingPoints));
    if (imagingKind)
        m.insert(kImagingKind, imagingKindName(*imagingKind));
    if (!toothNumbers.isEmpty())
        m.insert(kToothNumbers, intListValue(toothNumbers));
    putSparse(m, kPaperId, paperId);
    putSparse(m, kPaperName, paperName);
    putSparse(m, kFontSize, fontSize);
    putSparse(m, kLineHeight, lineHeight);
    putSparse(m, kAlign, align);
    putSparse(m, kFormId, formId);
    cloud::ValueMap answers;
    for (auto it = formValues.cbegin(); it != formValues.cend(); ++it)
        answers.insert(it.key(), it.value());
    putSparse(m, kFormValues, answers);
    return m;
}

cloud::ValueMap VisitItem::toMap(WriteKind kind) const
{
    // The default kind is Create, so a caller rewriting an existing item document must pass
    // another kind, or the creation time would be set anew.
    cloud::ValueMap m = mapWithoutCreation();
    putCreationTime(m, VisitKeys::createdAt, kind);
    return m;
}

cloud::ValueMap VisitItem::toEmbeddedMap() const
{
    cloud::ValueMap m = mapWithoutCreation();
    // Firestore does not accept server-time markers inside arrays, so an embedded item stores the
    // time it holds.
    m.insert(VisitKeys::createdAt, timeValue(createdAt));
    return m;
}

// ---- visit ------------------------------------------------------------------------------------------------

Visit Visit::fromFirestore(const QString& id, const cloud::ValueMap& data)
{
    Visit v;
    v.id = id;
    v.patientId = readText(data, kPatientId);
    v.doctorId = readText(data, kDoctorId);
    v.date = readTime(data, VisitKeys::date);
    v.diagnosis = readOptionalText(data, kDiagnosis);
    v.prescription = readOptionalText(data, kPrescription);
    v.generalNotes = readOptionalText(data, kGeneralNotes);
    v.handwritingImageUrl = readOptionalText(data, kHandwritingImageUrl);
    v.hasStructuredItems = readBool(data, VisitKeys::hasStructuredItems);
    v.bookingId = readOptionalText(data, kBookingId);
    // vitalSigns stays none when there is no map to read, which differs from a VitalSigns with
    // nothing filled in.
    if (const auto vitals = readOptionalMap(data, VisitKeys::vitalSigns))
        v.vitalSigns = VitalSigns::fromMap(*vitals);
    v.isOldRecord = readBool(data, VisitKeys::isOldRecord);
    v.createdAt = readTime(data, VisitKeys::createdAt);
    // Two cases stay apart: without an embedded array items is none, while an empty array gives an
    // empty list.
    if (const auto items = readOptionalList(data, VisitKeys::items)) {
        QList<VisitItem> embedded;
        for (const cloud::Value& e : *items) {
            // Other elements are skipped without failing the visit: two maps and a number give two
            // items, in array order.
            if (e.isMap())
                embedded << VisitItem::fromMap(e.toMap());
        }
        v.items = embedded;
    }
    return v;
}

cloud::ValueMap Visit::toMap(WriteKind kind) const
{
    // Optional fields keep their key even when none; vitalSigns then holds an empty Value. Both of
    // its branches are cloud::Value because the conditional operator needs a common type.
    cloud::ValueMap m{
        {kPatientId, patientId},
        {kDoctorId, doctorId},
        {VisitKeys::date, timeValue(date)},
        {kDiagnosis, optionalTextValue(diagnosis)},
        {kPrescription, optionalTextValue(prescription)},
        {kGeneralNotes, optionalTextValue(generalNotes)},
        {kHandwritingImageUrl, optionalTextValue(handwritingImageUrl)},
        {VisitKeys::hasStructuredItems, hasStructuredItems},
        {kBookingId, optionalTextValue(bookingId)},
        {VisitKeys::vitalSigns, vitalSigns ? cloud::Value(vitalSigns->toMap()) : cloud::Value()},
        {VisitKeys::isOldRecord, isOldRecord},
    };
    putCreationTime(m, VisitKeys::createdAt, kind);
    return m;
}

Visit Visit::withId(const QString& newId) const
{
    Visit copy = *this;
    copy.id = newId;
    // Leaves none rather than an empty list, the same state fromFirestore gives a visit without an
    // embedded array.
    copy.items.reset();
    return copy;
}

} // namespace models
