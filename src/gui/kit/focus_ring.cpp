/*
 * Draws the focus ring as a see-through child widget that moves from control to control. FocusRing
 * listens to QApplication::focusChanged, puts its one RingOverlay onto the newly focused control
 * and filters that control's events to keep the overlay fitted and on top. The overlay's parent is
 * the only record of which control is being followed.
 */
#include "gui/kit/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace kestrova::gui {

namespace {

// Paints the ring over its parent, the focused control; it never takes clicks or focus.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* target) : QWidget(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = FOCUS_RING_WIDTH;
        const QRect outer = rect();
        const QRect inner = outer.adjusted(w, w, -w, -w);
        // Fills four strips, the side ones leaving out the corners already covered.
        // QRect::bottom() is top + height - 1, hence the + 1: at height 20 and width 2 the lower
        // strip starts at row 18. A rectangle too small to leave a gap inside gets no strips.
        auto ring = [&p](const QRect& r, int width, const QColor& color) {
            if (r.width() <= 2 * width || r.height() <= 2 * width) return;
            p.fillRect(QRect(r.left(), r.top(), r.width(), width), color);
            p.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), color);
            p.fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), color);
            p.fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width), color);
        };
        ring(outer, w, QColor(0x10, 0x10, 0x10));
        ring(inner, w, QColor(0xff, 0xff, 0xff));
    }
};

class FocusRing : public QObject {
public:
    explicit FocusRing(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
        // focusChanged reports later changes only, so a control that already has the focus is
        // picked up here.
        follow(QApplication::focusWidget());
    }

    QWidget* target() const { return overlay_ ? overlay_->parentWidget() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (overlay_ && watched == overlay_->parentWidget()) {
            if (event->type() == QEvent::Resize) fit();
            else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Show) overlay_->raise();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool wants_ring(const QWidget* w) {
        if (!w || w->isWindow() || w->focusPolicy() == Qt::NoFocus) return false;
        // Drop-down lists and menus are their own windows with their own highlight.
        const Qt::WindowType type = w->window()->windowType();
        return type != Qt::Popup && type != Qt::ToolTip;
    }

    void follow(QWidget* now) {
        // The filter has to come off before the overlay moves, since target() finds the old
        // control through the overlay's parent.
        if (QWidget* old = target()) old->removeEventFilter(this);
        if (!wants_ring(now)) {
            delete overlay_.data();
            return;
        }
        if (!overlay_) overlay_ = new RingOverlay(now);
        else overlay_->setParent(now);
        now->installEventFilter(this);
        fit();
        // setParent() hides a widget, so the overlay must be shown again after a move.
        overlay_->show();
        overlay_->raise();
    }

    void fit() {
        if (overlay_ && overlay_->parentWidget()) overlay_->setGeometry(overlay_->parentWidget()->rect());
    }

    // The overlay is deleted along with the control it sits on. The QPointer then becomes null and
    // follow() makes a new one.
    QPointer<RingOverlay> overlay_;
};

QPointer<FocusRing> installed;

}  // namespace

void install_focus_ring() {
    if (installed || !qApp) return;
    installed = new FocusRing(qApp);
}

QWidget* focus_ring_target() { return installed ? installed->target() : nullptr; }

}  // namespace kestrova::gui
