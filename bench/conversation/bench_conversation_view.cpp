// The conversation view with a room of 2,000 messages on the fake homeserver, drawn offscreen
// by the software renderer: scrolling from the bottom to the top with paging (frame times and
// memory), opening the room once its whole history is held (first frame after selection), and
// what a new message does to the list's model. Prints one line per figure: name, value, unit.
#include "HomeHarness.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)

using namespace quillo;

namespace {

constexpr int kMessages = 2000;
// Pixels a frame moves while scrolling up: a fast, steady scroll (3,600 px/s at 60 frames).
constexpr qreal kStep = 60;

long currentRssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4096 / (1024 * 1024) : -1;
}

// Runs the event loop until `done` holds or the time is up, blocking between events as the
// application's own loop does (QTest::qWaitFor sleeps 10 ms after each round of events, which
// would land in every frame measured).
bool waitFor(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

void figure(const char *name, double value, const char *unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

// A day's chatter: short lines, longer paragraphs, formatted ones with a code block or a quote.
QJsonObject messageContent(int i)
{
    QJsonObject content { { "msgtype", "m.text" } };
    switch (i % 9) {
    case 3:
        content["body"] = QStringLiteral("Build %1 is **green**, see `ci/run-%1`").arg(i);
        content["format"] = "org.matrix.custom.html";
        content["formatted_body"]
            = QStringLiteral("Build %1 is <strong>green</strong>, see <code>ci/run-%1</code>").arg(i);
        break;
    case 5:
        content["body"] = QStringLiteral("```\nfor (int k = 0; k < %1; ++k)\n    step(k);\n```").arg(i);
        content["format"] = "org.matrix.custom.html";
        content["formatted_body"]
            = QStringLiteral("<pre><code>for (int k = 0; k &lt; %1; ++k)\n    step(k);\n</code></pre>").arg(i);
        break;
    case 7:
        content["body"] = QStringLiteral("> earlier point\nAgreed, message %1 settles it. https://example.org/%1").arg(i);
        content["format"] = "org.matrix.custom.html";
        content["formatted_body"] = QStringLiteral(
            "<blockquote>earlier point</blockquote>Agreed, message %1 settles it. <a href=\"https://example.org/%1\">link</a>")
                                        .arg(i);
        break;
    case 1:
        content["body"] = QStringLiteral(
            "Message %1 is a longer one that wraps over a few lines in the list, the way people write when they "
            "explain what happened with the release, the review and the follow-up they still owe the team.")
                              .arg(i);
        break;
    default:
        content["body"] = QStringLiteral("message %1").arg(i);
    }
    return content;
}

// CLOCK_MONOTONIC in nanoseconds, the clock `perf record -k CLOCK_MONOTONIC` stamps samples with.
qint64 monotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of the calling thread in nanoseconds: what the window's thread did, whatever the
// machine's load.
qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values.at(at);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QUILLO_FAKEHS"))
        qputenv("QUILLO_FAKEHS", QUILLO_FAKEHS_SCRIPT);
    // A frame is asked for as soon as the last one is done, so frame times are the window's own.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    test::FakeHomeserver hs;
    if (!hs.start()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(hs.errorString()));
        return 1;
    }
    const test::FakeAccount me = hs.createUser("me");
    const test::FakeAccount ann = hs.createUser("ann");
    const test::FakeAccount bob = hs.createUser("bob");
    const QString big = hs.createRoom(me, { { "name", "big" }, { "preset", "public_chat" } });
    const QString small = hs.createRoom(me, { { "name", "small" } });
    hs.join(ann, big);
    hs.join(bob, big);
    // Spread over about ten days, so day dividers and sender groups come and go.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList senders { ann.userId, bob.userId, me.userId };
    for (int i = 0; i < kMessages; ++i) {
        const QString path = QStringLiteral("/rooms/%1/inject").arg(QString::fromLatin1(QUrl::toPercentEncoding(big)));
        const test::FakeReply r = hs.control("POST", path,
            { { "sender", senders.at((i / 2) % 3) }, { "type", "m.room.message" }, { "content", messageContent(i) },
                { "origin_server_ts", now - qint64(kMessages - i) * 7 * 60 * 1000 } });
        if (r.status != 200) {
            std::fprintf(stderr, "bench: seeding message %d failed (%d)\n", i, r.status);
            return 1;
        }
    }
    hs.sendMessage(ann, small, "hello");

    test::HomeHarness h;
    // As in the program, whose window made from QML hands its engine the window's incubation
    // controller: rows made ahead of the view are made between frames.
    h.engine.setIncubationController(h.window.incubationController());
    if (!h.root || !h.signIn(hs, "me") || !waitFor([&] { return h.find("roomRow_" + big); }, 60000)) {
        std::fprintf(stderr, "bench: sign-in or the room list failed\n");
        return 1;
    }
    std::printf("# conversation view: a room of %d messages, %dx%d window, software renderer\n", kMessages,
        h.window.width(), h.window.height());

    // Opened with the page the first sync brought, placed at the bottom.
    h.chat().selectRoom(big);
    QObject *list = nullptr;
    if (!waitFor(
            [&] { return (list = h.find("messageList")) && list->property("placed").toBool(); }, 60000)) {
        std::fprintf(stderr, "bench: the room never opened\n");
        return 1;
    }
    auto *view = qobject_cast<QQuickItem *>(h.find("messageListView"));

    // Scrolling up at a display's pace, a step every 60th of a second, until the first message
    // is in view. A frame is timed from its tick to its swap, so whatever the window's thread
    // did in between (a page of history landing, rows made) counts, and so does a tick that
    // came late because the thread was busy. A tick while the last frame is still being made
    // is a missed one: the late frame already counts it.
    const long startMb = currentRssMb();
    QList<double> frames; // every frame
    QList<double> movingFrames; // the frames in which the list moved
    QList<std::pair<int, long>> memoryAt; // messages held, MB
    bool done = false;
    const auto atTop = [&] {
        return !h.chat().canLoadOlder() && !h.chat().loadingOlder() && !list->property("paging").toBool()
            && view->property("contentY").toReal() <= view->property("originY").toReal() + 0.5;
    };
    // While a page of history is being put in place the list holds the rows in view where they
    // were; the reader waits for it (frames are still asked for, drawn and timed).
    const auto step = [&] {
        const qreal top = view->property("originY").toReal();
        const qreal y = view->property("contentY").toReal();
        const bool moves = !list->property("paging").toBool() && y > top;
        if (moves)
            view->setProperty("contentY", qMax(top, y - kStep));
        h.window.update();
        return moves;
    };
    // QUILLO_BENCH_FRAME_LOG names a file that gets a line a frame: its tick and its end
    // (monotonic ns, to lay over a profile), the thread's CPU time since the last frame (ns),
    // the messages held, whether a page was being put in place and whether the list moved.
    QFile frameLog(qEnvironmentVariable("QUILLO_BENCH_FRAME_LOG"));
    if (!frameLog.fileName().isEmpty() && !frameLog.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::fprintf(stderr, "bench: cannot write %s\n", qPrintable(frameLog.fileName()));
    constexpr qint64 kTickNs = 1000000000 / 60;
    const qint64 scrollStartNs = monotonicNs();
    qint64 tickNo = 0;
    qint64 pendingSinceNs = -1; // the tick of the frame being made, or -1
    bool pendingMoves = false;
    int lostFrames = 0;
    qint64 lastCpuNs = threadCpuNs();
    const auto swapped = QObject::connect(&h.window, &QQuickWindow::frameSwapped, &h.window, [&] {
        if (pendingSinceNs < 0)
            return; // a frame the list asked for by itself, between ticks
        const qint64 endNs = monotonicNs();
        const double ms = double(endNs - pendingSinceNs) / 1e6;
        frames.append(ms);
        if (pendingMoves)
            movingFrames.append(ms);
        const qint64 cpuNs = threadCpuNs();
        if (frameLog.isOpen())
            frameLog.write(QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                               .arg(pendingSinceNs)
                               .arg(endNs)
                               .arg(cpuNs - lastCpuNs)
                               .arg(h.chat().messageItems().size())
                               .arg(list->property("paging").toBool() ? 1 : 0)
                               .arg(pendingMoves ? 1 : 0)
                               .toUtf8());
        lastCpuNs = cpuNs;
        pendingSinceNs = -1;
        const int held = int(h.chat().messageItems().size());
        if (memoryAt.isEmpty() || held >= memoryAt.last().first + 500)
            memoryAt.append({ held, currentRssMb() });
        done = atTop();
    });
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done)
            return;
        const qint64 now = monotonicNs();
        const qint64 due = scrollStartNs + tickNo * kTickNs;
        if (pendingSinceNs >= 0 && now - pendingSinceNs > 1000000000) {
            // A frame with nothing to draw that never came: asked for again.
            ++lostFrames;
            pendingSinceNs = -1;
        }
        if (pendingSinceNs < 0) {
            pendingSinceNs = due;
            pendingMoves = step();
        }
        // The next tick on the grid, skipping those already past.
        tickNo = qMax(tickNo + 1, (now - scrollStartNs) / kTickNs + 1);
        // Rounded up, so that a tick never comes before its time.
        tick.start(
            int(qMax<qint64>(0, (scrollStartNs + tickNo * kTickNs - monotonicNs() + 999999) / 1000000)));
    });
    QElapsedTimer scrollClock;
    scrollClock.start();
    tick.start(0);
    QElapsedTimer progress;
    progress.start();
    const bool reachedTop = waitFor(
        [&] {
            if (progress.elapsed() > 10000) {
                progress.restart();
                std::fprintf(stderr, "bench: %d messages held, %lld frames\n",
                    int(h.chat().messageItems().size()), static_cast<long long>(frames.size()));
            }
            return done;
        },
        15 * 60 * 1000);
    tick.stop();
    QObject::disconnect(swapped);
    const qint64 scrollMs = scrollClock.elapsed();
    const long endMb = currentRssMb();
    const int held = int(h.chat().messageItems().size());
    if (!reachedTop) {
        std::fprintf(stderr, "bench: the top was not reached (%d messages held)\n", held);
        return 1;
    }
    std::printf("# scrolled to the top in %lld ms, %lld frames, %d messages held\n", static_cast<long long>(scrollMs),
        static_cast<long long>(frames.size()), held);
    figure("conversation_scroll_frame_worst", *std::max_element(frames.begin(), frames.end()), "ms");
    figure("conversation_scroll_frame_p99", percentile(frames, 0.99), "ms");
    figure("conversation_scroll_frame_median", percentile(frames, 0.5), "ms");
    figure("conversation_scroll_frames_over_16ms",
        double(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16; })), "frames");
    std::printf(
        "# frames in which the list moved: %lld, 99th percentile %.1f ms, median %.1f ms; %d never came\n",
        static_cast<long long>(movingFrames.size()), percentile(movingFrames, 0.99),
        percentile(movingFrames, 0.5), lostFrames);
    figure("conversation_scroll_memory_start", double(startMb), "MB");
    figure("conversation_scroll_memory_end", double(endMb), "MB");
    for (const auto &[messages, mb] : std::as_const(memoryAt))
        std::printf("# memory with %d messages held: %ld MB\n", messages, mb);
    // Growth per 1,000 messages in the first and the second half of the way up: about equal
    // when memory grows linearly with the history held.
    if (memoryAt.size() >= 3) {
        const auto &first = memoryAt.first();
        const auto &middle = memoryAt.at(memoryAt.size() / 2);
        const auto &last = memoryAt.last();
        const auto per1000 = [](const std::pair<int, long> &a, const std::pair<int, long> &b) {
            return b.first > a.first ? double(b.second - a.second) * 1000.0 / double(b.first - a.first) : 0.0;
        };
        figure("conversation_scroll_memory_per_1000_first_half", per1000(first, middle), "MB");
        figure("conversation_scroll_memory_per_1000_second_half", per1000(middle, last), "MB");
    }

    // Opening the room again, with its whole history held: from the selection to the first
    // frame that shows its last message.
    h.chat().selectRoom(small);
    waitFor([&] { return h.find("messageList") && h.find("messageList")->property("placed").toBool(); }, 60000);
    const QString lastId = h.chat().messageItems().isEmpty() ? QString() : h.chat().messageItems().last().id;
    QElapsedTimer openClock;
    qint64 openMs = -1;
    QString bigLast;
    const auto opened = QObject::connect(&h.window, &QQuickWindow::frameSwapped, &h.window, [&] {
        QQuickItem *row = bigLast.isEmpty() ? nullptr : h.find("messageRow_" + bigLast);
        if (openMs < 0 && row && row->isVisible() && h.chat().activeRoomId() == big) {
            const QPointF at = row->mapToItem(h.window.contentItem(), QPointF(0, 0));
            if (at.y() >= 0 && at.y() < h.window.height())
                openMs = openClock.elapsed();
        }
        if (openMs < 0)
            h.window.update();
    });
    openClock.start();
    h.chat().selectRoom(big);
    bigLast = h.chat().messageItems().last().id;
    h.window.update();
    waitFor([&] { return openMs >= 0; }, 60000);
    QObject::disconnect(opened);
    std::printf("# opened with %lld messages held (previous room's last: %s)\n",
        static_cast<long long>(h.chat().messageItems().size()), qPrintable(lastId));
    figure("conversation_open_first_frame", double(openMs), "ms");

    // A new message in the open room: the list's model inserts a row and resets nothing.
    waitFor([&] { return h.find("messageList") && h.find("messageList")->property("placed").toBool(); }, 60000);
    auto *model = h.find("messageList")->findChild<QAbstractItemModel *>();
    if (!model) {
        std::fprintf(stderr, "bench: the list has no model\n");
        return 1;
    }
    int inserted = 0, removed = 0, changed = 0, resets = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](auto, int a, int b) { inserted += b - a + 1; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](auto, int a, int b) { removed += b - a + 1; });
    QObject::connect(model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &a, const QModelIndex &b) { changed += b.row() - a.row() + 1; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++resets; });
    const int before = int(h.chat().messageItems().size());
    hs.sendMessage(ann, big, "one more");
    waitFor([&] { return int(h.chat().messageItems().size()) > before; }, 60000);
    waitFor([] { return false; }, 1000);
    figure("conversation_new_message_rows_inserted", inserted, "rows");
    figure("conversation_new_message_rows_changed", changed + removed, "rows");
    figure("conversation_new_message_model_resets", resets, "resets");
    return 0;
}
