// A bounded queue of log lines and the thread that writes them, so that a log nobody reads
// (a paused pager, a stopped terminal, a full pipe) never holds the server up.
//
// Why a thread and not the event loop: descriptor 2 is an open file description shared with
// the terminal, the shell and whoever else writes to it, so it must not be made non-blocking
// (they would all get EAGAIN). Without O_NONBLOCK, a write can still block after poll said
// POLLOUT: a terminal reports room for a few bytes, a pipe one free page, and another process
// may take it first. Only a writer that may block without harm is sound; the loop's thread
// never waits for it, and the process never joins it, so a stop ends the process whatever the
// writer is stuck in.
#include "cli/serve/StandardErrorLog.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

struct StandardErrorLog::Shared {
    std::string prefix;
    int descriptor = 2;
    std::size_t maxQueuedBytes = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    std::size_t dropped = 0;
    // A line taken from the queue and not yet written.
    bool writing = false;

    std::string DroppedNote() {
        std::string note = prefix + std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
                           " of this log dropped: standard error took nothing for a while\n";
        dropped = 0;
        return note;
    }

    bool AllWritten() const { return queue.empty() && !writing && dropped == 0; }

    void WriteWhole(const std::string& text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                // The log is gone (its reader closed the pipe, the disk is full): nobody is
                // left to tell, and the server goes on.
                return;
            }
            done += static_cast<std::size_t>(written);
        }
    }

    void Run() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return !queue.empty() || dropped > 0; });
            std::string text;
            if (queue.empty()) {
                // Drops come only while the queue is full, so they followed every line written.
                text = DroppedNote();
            } else {
                text = std::move(queue.front());
                queue.pop_front();
                queuedBytes -= text.size();
            }
            writing = true;
            lock.unlock();
            WriteWhole(text);
            lock.lock();
            writing = false;
            changed.notify_all();
        }
    }
};

StandardErrorLog::StandardErrorLog(std::string prefix, int descriptor, std::size_t maxQueuedBytes)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->prefix = std::move(prefix);
    m_shared->descriptor = descriptor;
    m_shared->maxQueuedBytes = maxQueuedBytes;
    // Signals go to the loop's thread, whose poll they wake; the writer starts with all of
    // them blocked.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([shared = m_shared] { shared->Run(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

StandardErrorLog::~StandardErrorLog() {
    Flush(std::chrono::seconds(1));
}

void StandardErrorLog::Write(const std::string& line) {
    std::string text = m_shared->prefix + line + '\n';
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->queuedBytes + text.size() > m_shared->maxQueuedBytes) {
            ++m_shared->dropped;
            return;
        }
        if (m_shared->dropped > 0) {
            // Said where the gap is: after the lines queued before it, before this one. The
            // note may go a little past the bound, once per gap.
            std::string note = m_shared->DroppedNote();
            m_shared->queuedBytes += note.size();
            m_shared->queue.push_back(std::move(note));
        }
        m_shared->queuedBytes += text.size();
        m_shared->queue.push_back(std::move(text));
    }
    m_shared->changed.notify_all();
}

bool StandardErrorLog::Flush(std::chrono::milliseconds patience) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, patience, [this] { return m_shared->AllWritten(); });
}
