// An icon made on first use.
#include "controls/DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Shared by the engine and its clones (every copy of a QIcon that is changed, or drawn in
// another mode, may clone it), so the icon is made once.
struct DeferredIconState {
    std::function<QIcon()> make;
    std::optional<QIcon> icon;
};

class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::shared_ptr<DeferredIconState> state)
        : m_state(std::move(state)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    // QIcon has already turned the size into device pixels: a ratio of 1 asks the made icon
    // for exactly that size.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, 1.0, mode, state);
    }

    // The made icon's pixmap is as large as the icon can be within size.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixmap(size, mode, state).size();
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }

    QString key() const override { return QStringLiteral("DeferredIconEngine"); }

    QIconEngine* clone() const override { return new DeferredIconEngine(m_state); }

private:
    const QIcon& Icon() {
        if (!m_state->icon)
            m_state->icon = m_state->make();
        return *m_state->icon;
    }

    std::shared_ptr<DeferredIconState> m_state;
};

} // namespace

QIcon DeferredIcon(std::function<QIcon()> make) {
    auto state = std::make_shared<DeferredIconState>();
    state->make = std::move(make);
    return QIcon(new DeferredIconEngine(std::move(state)));
}
