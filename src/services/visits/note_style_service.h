#pragma once

#include "services/visits/note_align.h"

#include <QCoroTask>
#include <QObject>

namespace services {

// The clinic's default note style on this computer, shown by every block without its own override and
// used by the printed visit summary. Read once per run from the preference store; never written here.
class NoteStyleService : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinFontSize = 11;
    static constexpr double kMaxFontSize = 28;
    static constexpr double kMinLineHeight = 1.0;
    static constexpr double kMaxLineHeight = 2.4;

    static NoteStyleService& instance();
    explicit NoteStyleService(QObject* parent = nullptr);

    double fontSize() const { return m_fontSize; }
    double lineHeight() const { return m_lineHeight; }
    NoteAlign align() const { return m_align; }
    bool loaded() const { return m_loaded; }

    QCoro::Task<void> load();

signals:
    void changed();

private:
    double m_fontSize = 15;
    double m_lineHeight = 1.35;
    NoteAlign m_align = NoteAlign::autoAlign;
    bool m_loaded = false;
};

} // namespace services
