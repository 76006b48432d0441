#pragma once

#include "controllers/visit_block.h"
#include "models/vital_signs.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace controllers {

// One lab order picked for the visit.
struct VisitLabOrder {
    std::optional<QString> labId;
    std::optional<QString> labName;
    QString name;
};

// The open visit of one patient while the doctor writes it: its blocks in board order and the marks the
// save and the workspace read. All operations run on the UI thread; views watch changed() and rebuild.
class VisitEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 3;
    static constexpr int kMaxWidth = 12;
    static constexpr int kMaxHeight = 30;
    static constexpr double kMinFontSize = 11;
    static constexpr double kMaxFontSize = 28;
    static constexpr double kMinLineHeight = 1.0;
    static constexpr double kMaxLineHeight = 2.4;

    VisitEditorController(QString doctorId, QString patientId, QString patientName,
                          std::optional<QString> queueEntryId = std::nullopt,
                          std::optional<QString> visitId = std::nullopt, QObject* parent = nullptr);
    ~VisitEditorController() override;

    const QString patientId;
    const QString patientName;
    const QString doctorId;
    const std::optional<QString> queueEntryId;
    std::optional<QString> visitId;
    std::optional<models::VitalSigns> savedVitals;
    bool showDental = false;
    std::optional<models::VitalSigns> vitals;
    bool saving = false;
    QList<VisitLabOrder> labOrders;
    QSet<QString> sessionTreatmentIds;
    std::optional<QDateTime> followUpDate;
    bool followUpBooked = false;
    bool disposed = false;

    QList<VisitBlock*> blocks() const;
    bool dirty() const { return m_dirty; }
    bool boardTouched() const { return m_boardTouched; }
    VisitBlock* lastFocusedBlock() const { return m_lastFocused; }

    // Board operations.
    VisitBlock* addPaper(const models::PaperType& paper);
    VisitBlock* addItem(models::VisitItemType type);
    VisitBlock* quickInsert(const models::PaperType& paper, const QString& line);
    void appendLine(VisitBlock* block, const QString& line);
    void removeItem(VisitBlock* block);
    void moveItem(int from, int to);
    void resizeBlock(VisitBlock* block, int width, int height);
    void tidyBlocks();
    QList<VisitBlock*> writingBlocks() const;

    // Block edits.
    void setFormValue(VisitBlock* block, const QString& key, const QString& value);
    void setDrawingPoints(VisitBlock* block, const QList<models::HandwritingPoint>& points);
    void clearSavedDrawing(VisitBlock* block);
    void setImagingKind(VisitBlock* block, models::ImagingKind kind);
    void toggleDrawMode(VisitBlock* block);
    void setBlockFontSize(VisitBlock* block, std::optional<double> size);
    void setBlockLineHeight(VisitBlock* block, std::optional<double> height);
    void setBlockAlign(VisitBlock* block, std::optional<services::NoteAlign> align);

    VisitBlock* typingBlock() const;

    QList<VisitBlock*> _blocksToSave() const;
    bool hasAnythingToSave() const;
    bool hasWriting() const;
    static QString displayTextOf(const models::VisitItem& item);

    void _markClean() { m_dirty = false; }
    void _notifyIfAlive();

signals:
    void changed();

private:
    static bool _onlyOnce(const models::PaperType& paper);
    static bool _canType(const VisitBlock* block);
    static bool _hasContent(const VisitBlock* block);
    bool _onBoard(const VisitBlock* block) const;
    void _watch(VisitBlock* block);
    void _markDirty();
    void _touchBoard() { m_boardTouched = true; }
    void _styleChanged();

    std::vector<std::unique_ptr<VisitBlock>> m_blocks;
    bool m_dirty = false;
    bool m_boardTouched = false;
    QPointer<VisitBlock> m_lastFocused;
};

} // namespace controllers
