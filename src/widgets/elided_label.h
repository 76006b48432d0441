#pragma once

#include <QLabel>
#include <QString>

namespace widgets {

// A one-line label that gives up width before anything around it: when its text does not fit, it shows as much
// as fits with an ellipsis and the whole text as its tooltip, so a narrow window or a large text size never
// cuts a word without a way to read it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_full; }
    bool isElided() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();

    QString m_full;
    QString m_ownToolTip; // a tooltip the caller set, shown while the text is whole
};

} // namespace widgets
