// Serves a folder of static pages on 127.0.0.1, by default the demo directory site on the port
// the demo engines use. Prints the port it listens on as the first line of standard output, then
// serves until it gets SIGINT or SIGTERM.
//
// Usage: torvane-demo-server [--root DIR] [--port N] [--workers N]   (--port 0: any free port)
#include "loopback/StaticSite.h"

#include <QFileInfo>

#include "version.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

int usage(const char* message)
{
    std::fprintf(stderr, "torvane-demo-server: %s\n"
                         "usage: torvane-demo-server [--root DIR] [--port N] [--workers N]\n",
                 message);
    return 2;
}

bool readNumber(const char* text, long max, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QString root = QStringLiteral(TORVANE_DEMO_SITE_DIR);
    long port = torvane::kDemoServerPort;
    long workers = 16;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--root") && hasValue) {
            root = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--port") && hasValue) {
            if (!readNumber(argv[++i], 65535, &port))
                return usage("--port needs a number from 0 to 65535");
        } else if (!std::strcmp(argv[i], "--workers") && hasValue) {
            if (!readNumber(argv[++i], 256, &workers) || workers < 1)
                return usage("--workers needs a number from 1 to 256");
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage("serves a folder of static pages on 127.0.0.1");
            return 0;
        } else {
            return usage("unknown or incomplete option");
        }
    }

    // The serving threads inherit this mask, so the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!QFileInfo(root).isDir()) {
        std::fprintf(stderr, "torvane-demo-server: the root is not a folder (root %s)\n", qPrintable(root));
        return 1;
    }
    torvane::test::LoopbackHttpServer server;
    server.setWorkers(int(workers));
    server.setKeepRequests(false);
    server.setFallback(torvane::StaticSiteHandler(root));
    QString error;
    if (!server.start(quint16(port), &error)) {
        std::fprintf(stderr, "torvane-demo-server: %s (root %s)\n", qPrintable(error), qPrintable(root));
        return 1;
    }
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    std::fprintf(stderr, "torvane-demo-server: serving %s on %s\n", qPrintable(QFileInfo(root).canonicalFilePath()),
                 qPrintable(server.url()));

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    std::fprintf(stderr, "torvane-demo-server: stopped after %lld responses\n",
                 static_cast<long long>(server.responses()));
    return 0;
}
