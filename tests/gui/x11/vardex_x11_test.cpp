// vardex under a real X server (Xvfb, when installed): the program is started on the example
// design, View is clicked, and the main window is closed the way a window manager closes it
// (WM_DELETE_WINDOW); the process must end by itself, leaving no child process behind. The
// test talks to the X server through xcb, as a window manager would.
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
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

class VardexX11Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { guitest::installQuietOffscreenWarnings(); }

  void closingTheWindowEndsTheProcess() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) QSKIP("Xvfb is not installed (scripts/setup installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("dot")).isEmpty())
      QSKIP("Graphviz's dot is not installed");
    // Orphans of vardex (an engine or Graphviz left running) come to this process.
    QVERIFY(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);

    // Where the View button is: the window's layout does not depend on the platform.
    QPoint viewButton;
    {
      TForm1 layout;
      layout.show();
      auto* button = layout.findChild<QPushButton*>(QStringLiteral("ViewButton"));
      QVERIFY(button != nullptr);
      viewButton = button->mapTo(&layout, button->rect().center());
    }

    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(waitFor([&] { return server.canReadLine(); }, 10000));
    const QByteArray display = ":" + server.readLine().trimmed();
    std::unique_ptr<XServer> x = std::make_unique<XServer>(display);
    QVERIFY(x->connected());

    guitest::ScratchWorkingDirectory dir;
    QVERIFY(dir.isEntered());
    QVERIFY(QFile::copy(QStringLiteral(EXAMPLES_DIR "/example.cir"), QStringLiteral("example.cir")));
    QProcess vardex;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("MORVEL"), QStringLiteral(MORVEL_PATH));
    vardex.setProcessEnvironment(env);
    vardex.start(QStringLiteral(VARDEX_PATH), {QStringLiteral("example.cir")});
    QVERIFY(vardex.waitForStarted(10000));

    xcb_window_t mainWindow = 0;
    QVERIFY(waitFor([&] { return (mainWindow = x->findWindow("Vardex: Vardex tool")) != 0; }, 20000));
    // Opened and analysed (the argument opens the design as Enter in the field does).
    QVERIFY(waitFor([] { return QFile::exists(QStringLiteral("c1.par")); }, 20000));
    xcb_window_t view = 0;
    QVERIFY(waitFor(
        [&] {
          x->click(mainWindow, viewButton.x(), viewButton.y());
          return (view = x->findWindow("Vardex: circuit view of c1")) != 0;
        },
        20000));

    x->askToClose(mainWindow);
    QVERIFY2(vardex.waitForFinished(5000), "vardex is still running after its window closed");
    QCOMPARE(vardex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vardex.exitCode(), 0);
    const QList<pid_t> left = childProcesses();
    QVERIFY2(left.size() == 1 && left.first() == static_cast<pid_t>(server.processId()),
             qPrintable(QStringLiteral("%1 processes left").arg(left.size())));

    x.reset();
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
  }
};

QTEST_MAIN(VardexX11Test)
#include "vardex_x11_test.moc"
