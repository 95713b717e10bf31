// vardex under a real X server (Xvfb, when installed) without a window manager: the program is
// started on the example design and driven by clicks the server delivers. Closing the main
// window the way a window manager closes it (WM_DELETE_WINDOW) must end the process by itself,
// leaving no child process behind; the search plot must come over the circuit view, which
// opens at the same place, and its picture must be on the screen, as a screenshot reads the
// root window back from the server. The test talks to the X server through xcb, as a window
// manager would.
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QCheckBox>
#include <QPushButton>
#include <QRect>
#include <QStandardPaths>
#include <QtTest>
#include <cstring>
#include <memory>

#include "Unit1.h"
#include "gui_support.h"

namespace {

// One connection to the X server with the lookups the test needs.
class XServer {
 public:
  explicit XServer(const QByteArray& display) {
    connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection) == 0)
      root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  }
  ~XServer() { xcb_disconnect(connection); }
  bool connected() const { return root != 0; }

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  // The window with this title, searched through the whole tree; 0 when there is none.
  xcb_window_t findWindow(const QByteArray& title) { return find(root, title); }

  // A left click at (x, y) of the window, as the server would deliver it.
  void click(xcb_window_t window, int x, int y) {
    for (bool press : {true, false}) {
      xcb_button_press_event_t e{};
      e.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
      e.detail = 1;
      e.time = XCB_CURRENT_TIME;
      e.root = root;
      e.event = window;
      e.event_x = static_cast<int16_t>(x);
      e.event_y = static_cast<int16_t>(y);
      e.state = press ? 0 : XCB_BUTTON_MASK_1;
      e.same_screen = 1;
      xcb_send_event(connection, 0, window,
                     press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                     reinterpret_cast<const char*>(&e));
    }
    xcb_flush(connection);
  }

  // What a window manager sends when the title bar's close button is clicked.
  void askToClose(xcb_window_t window) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(connection);
  }

  // Whether the window is above the other one among the root's children (the programs' own
  // windows, as no window manager frames them).
  bool isAbove(xcb_window_t window, xcb_window_t other) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree == nullptr) return false;
    // Bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int at = -1;
    int otherAt = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      if (children[i] == window) at = i;
      if (children[i] == other) otherAt = i;
    }
    std::free(tree);
    return at >= 0 && otherAt >= 0 && at > otherAt;
  }

  // The window's inside on the screen.
  QRect screenRect(xcb_window_t window) {
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    QRect r;
    if (g != nullptr && at != nullptr) r = QRect(at->dst_x, at->dst_y, g->width, g->height);
    std::free(g);
    std::free(at);
    return r;
  }

  // The share of white pixels in the rectangle of the screen, read from the root window as a
  // screenshot reads it (24-bit colour, four bytes a pixel); -1 when it cannot be read.
  double whiteShare(const QRect& r) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(r.x()),
                      static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                      static_cast<uint16_t>(r.height()), ~0u),
        nullptr);
    if (image == nullptr) return -1;
    const long pixels = static_cast<long>(r.width()) * r.height();
    double share = -1;
    if (pixels > 0 && xcb_get_image_data_length(image) == pixels * 4) {
      const uint8_t* data = xcb_get_image_data(image);
      long white = 0;
      for (long i = 0; i < pixels; ++i)
        if ((data[4 * i] & data[4 * i + 1] & data[4 * i + 2]) == 255) ++white;
      share = static_cast<double>(white) / static_cast<double>(pixels);
    }
    std::free(image);
    return share;
  }

 private:
  QByteArray title(xcb_window_t window) {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
      xcb_get_property_reply_t* r = xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
          nullptr);
      QByteArray text;
      if (r != nullptr)
        text = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                          xcb_get_property_value_length(r));
      std::free(r);
      if (!text.isEmpty()) return text;
    }
    return {};
  }

  xcb_window_t find(xcb_window_t window, const QByteArray& wanted) {
    if (window != root && title(window) == wanted) return window;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (tree == nullptr) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i)
      found = find(children[i], wanted);
    std::free(tree);
    return found;
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
};

// The processes whose parent is this one (children it has not reaped, and orphans it took in).
QList<pid_t> childProcesses() {
  QList<pid_t> children;
  const QString self = QString::number(getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = static_cast<pid_t>(entry.toLong(&number));
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks, so the fields after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields.at(1) == self.toLatin1()) children << pid;
  }
  return children;
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QTest::qWait(50);
  }
  return true;
}

}  // namespace

namespace {

// Where the controls the tests click are in the main window: its layout does not depend on the
// platform.
struct Controls {
  QPoint view;
  QPoint scan;
  QPoint run;
};

// An X server of its own and vardex on it, started on the example design in a scratch folder;
// both end with the session.
struct Session {
  guitest::ScratchWorkingDirectory dir;
  QProcess server;
  std::unique_ptr<XServer> x;
  QProcess vardex;
  xcb_window_t mainWindow = 0;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (vardex.state() != QProcess::NotRunning) {
      vardex.kill();
      vardex.waitForFinished(5000);
    }
    x.reset();
    if (server.state() != QProcess::NotRunning) {
      server.terminate();
      server.waitForFinished(10000);
    }
  }

  // Up to the main window shown with the design opened and analysed (the argument opens the
  // design as Enter in the field does).
  void start() {
    server.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(waitFor([&] { return server.canReadLine(); }, 10000));
    const QByteArray display = ":" + server.readLine().trimmed();
    x = std::make_unique<XServer>(display);
    QVERIFY(x->connected());

    QVERIFY(dir.isEntered());
    QVERIFY(QFile::copy(QStringLiteral(EXAMPLES_DIR "/example.cir"), QStringLiteral("example.cir")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("MORVEL"), QStringLiteral(MORVEL_PATH));
    vardex.setProcessEnvironment(env);
    vardex.start(QStringLiteral(VARDEX_PATH), {QStringLiteral("example.cir")});
    QVERIFY(vardex.waitForStarted(10000));
    QVERIFY(waitFor([&] { return (mainWindow = x->findWindow("Vardex: Vardex tool")) != 0; }, 20000));
    QVERIFY(waitFor([] { return QFile::exists(QStringLiteral("c1.par")); }, 20000));
  }

  // Clicks View until the circuit view is there (the first clicks may come before the window
  // takes them); 0 when it does not open.
  xcb_window_t openView(const QPoint& button) {
    xcb_window_t view = 0;
    waitFor(
        [&] {
          x->click(mainWindow, button.x(), button.y());
          return (view = x->findWindow("Vardex: circuit view of c1")) != 0;
        },
        20000);
    return view;
  }

  // How many searches have run to their end: the log of the best candidates closes each one
  // with a line of dashes.
  int searchesEnded() const {
    QFile log(QStringLiteral("c1_search_best.txt"));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(log.readAll().split('\n').count("--------"));
  }
};

}  // namespace

class VardexX11Test : public QObject {
  Q_OBJECT

  Controls controls;

 private slots:
  void initTestCase() {
    guitest::installQuietOffscreenWarnings();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
      QSKIP("Xvfb is not installed (scripts/setup installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("dot")).isEmpty())
      QSKIP("Graphviz's dot is not installed");
    // Orphans of vardex (an engine or Graphviz left running) come to this process.
    QVERIFY(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    TForm1 layout;
    layout.show();
    auto centre = [&layout](QWidget* w) { return w->mapTo(&layout, w->rect().center()); };
    auto* view = layout.findChild<QPushButton*>(QStringLiteral("ViewButton"));
    auto* scan = layout.findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
    auto* run = layout.findChild<QPushButton*>(QStringLiteral("Button5"));
    QVERIFY(view != nullptr && scan != nullptr && run != nullptr);
    controls = {centre(view), centre(scan), centre(run)};
  }

  void closingTheWindowEndsTheProcess() {
    Session s;
    s.start();
    if (QTest::currentTestFailed()) return;
    QVERIFY(s.openView(controls.view) != 0);

    s.x->askToClose(s.mainWindow);
    QVERIFY2(s.vardex.waitForFinished(5000), "vardex is still running after its window closed");
    QCOMPARE(s.vardex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s.vardex.exitCode(), 0);
    const QList<pid_t> left = childProcesses();
    QVERIFY2(left.size() == 1 && left.first() == static_cast<pid_t>(s.server.processId()),
             qPrintable(QStringLiteral("%1 processes left").arg(left.size())));
  }

  // With the circuit view open, Run shows the plot at the view's place: the plot must be above
  // the view and its picture on the screen (its title row is white, where the view has its grey
  // tool bar), when it first opens and again after View has raised the view over it.
  void thePlotComesOverTheView() {
    Session s;
    s.start();
    if (QTest::currentTestFailed()) return;
    const xcb_window_t view = s.openView(controls.view);
    QVERIFY(view != 0);
    s.x->click(s.mainWindow, controls.scan.x(), controls.scan.y());
    xcb_window_t plot = 0;
    for (int run = 1; run <= 2; ++run) {
      if (run == 2) {
        s.x->click(s.mainWindow, controls.view.x(), controls.view.y());
        QVERIFY(waitFor([&] { return s.x->isAbove(view, plot); }, 10000));
      }
      s.x->click(s.mainWindow, controls.run.x(), controls.run.y());
      QVERIFY(waitFor([&] { return s.searchesEnded() == run; }, 60000));
      QVERIFY(waitFor([&] { return (plot = s.x->findWindow("Vardex: search plot")) != 0; }, 10000));
      QRect title;
      double white = -1;
      const bool shown = waitFor(
          [&] {
            title = s.x->screenRect(plot);
            title.setHeight(24);
            white = s.x->whiteShare(title);
            return s.x->isAbove(plot, view) && white > 0.75;
          },
          10000);
      QVERIFY2(shown, qPrintable(QStringLiteral("run %1: plot above the view: %2, white share of "
                                                "its title row on the screen: %3")
                                     .arg(run)
                                     .arg(s.x->isAbove(plot, view))
                                     .arg(white)));
    }
    s.x->askToClose(s.mainWindow);
    QVERIFY(s.vardex.waitForFinished(5000));
  }
};

QTEST_MAIN(VardexX11Test)
#include "vardex_x11_test.moc"
