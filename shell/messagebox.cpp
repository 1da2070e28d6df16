#include "messagebox.h"

#include "application.h"

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// A message box that sits in the middle of the screen, wherever the window that caused it is.
class TScreenCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // lays the box out at its final size
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

void showModal(QMessageBox::Icon icon, const QString &text)
{
    TScreenCentredBox box(icon, applicationTitle(), text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    // Wide enough for the caption to be read, not cut to an ellipsis: the box sizes itself to
    // its layout, so the layout gets a row as wide as the caption needs.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int captionRoom = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        grid->addItem(new QSpacerItem(captionRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.setWindowModality(Qt::ApplicationModal);
    // A wait cursor belongs to the work, not to the box the user has to answer.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    box.exec();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

void TQtMessageBox::show(const QString &text)
{
    showModal(QMessageBox::NoIcon, text);
}

void TQtMessageBox::showError(const QString &text)
{
    showModal(QMessageBox::Critical, text);
}
