// SIGTERM and SIGINT end the program the way closing its window does.
#include "gui/shell/quit_signals.hpp"

#include <QSocketNotifier>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace sv::gui {

#ifdef Q_OS_UNIX
namespace {
int g_fds[2] = {-1, -1}; // [0] written by the handler, [1] read by the notifier

void onSignal(int) {
    const int saved = errno;
    const char b = 1;
    // Async-signal-safe: one write; a full pipe already holds a pending quit.
    [[maybe_unused]] const auto n = ::write(g_fds[0], &b, 1);
    errno = saved;
}
} // namespace
#endif

QuitOnSignals::QuitOnSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
#ifdef Q_OS_UNIX
    if (g_fds[0] >= 0) return; // one at a time
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) return;
    for (int fd : g_fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC); // not inherited by a relaunched program
    ::fcntl(g_fds[0], F_SETFL, ::fcntl(g_fds[0], F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        [[maybe_unused]] const auto n = ::read(g_fds[1], buf, sizeof buf);
        if (quit_) quit_();
    });
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
#endif
}

QuitOnSignals::~QuitOnSignals() {
#ifdef Q_OS_UNIX
    if (!notifier_) return;
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
#endif
}

} // namespace sv::gui
