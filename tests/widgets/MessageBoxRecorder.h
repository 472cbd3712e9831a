// Reads and dismisses every message box the program shows, as a user at the screen would.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>

// Each box's text is appended to `texts` when the box appears; Return then closes it from
// inside the box's own event loop, so the code that showed it goes on.
class MessageBoxRecorder : public QObject {
public:
    explicit MessageBoxRecorder(QStringList& texts) : m_texts(texts) {
        QApplication::instance()->installEventFilter(this);
    }
    ~MessageBoxRecorder() override { QApplication::instance()->removeEventFilter(this); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box != nullptr && event->type() == QEvent::Show) {
            m_texts << box->text();
            QMetaObject::invokeMethod(
                box, [box] { QTest::keyClick(box, Qt::Key_Return); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList& m_texts;
};
