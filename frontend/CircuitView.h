// CircuitView, the window that shows the open design as a picture coloured by the last
// analysis: Graphviz lays the picture out in a child process (the window never waits for it),
// and the view draws it from the layout, with zoom, panning, a search by item name, port tool
// tips, a legend of the colour scale, and export through Graphviz to SVG or PNG.
#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "circuit_picture.h"
#include "design_table.h"
#include "picture_graphviz.h"

class QComboBox;
class QGraphicsRectItem;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QProcess;
class QPushButton;
class QSpinBox;
class QTimer;

// The picture area: the wheel zooms around the pointer, dragging pans.
class PictureArea : public QGraphicsView {
  Q_OBJECT
 public:
  explicit PictureArea(QWidget* parent = nullptr);
  // Scales by factor, keeping the scale between limits that leave the picture usable.
  void zoomBy(double factor);
  // Sets the scale (within the same limits).
  void zoomTo(double scale);
  double zoom() const { return transform().m11(); }

 signals:
  void zoomChanged(double scale);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

// Labels at least this high on the screen at a picture's first zoom, where it allows it.
constexpr double kReadableLabelPixels = 9.0;

class CircuitView : public QWidget {
  Q_OBJECT

 public:
  explicit CircuitView(QWidget* parent = nullptr);
  ~CircuitView() override;

  // Shows the design: builds its picture, takes the values of its last analysis from the
  // result files in folder, and starts the layout. A running layout is abandoned.
  void showDesign(const DesignTable& table, const std::string& circuit, const std::string& folder);

  // The number of least testable items a reduced picture shows; a new number lays out again.
  void setReducedItems(int k);
  void setMeasure(Measure m);
  // Shows the analysis mode ("seed", "sequential") in the view's choice, without raising
  // analysisModeChosen.
  void setAnalysisMode(const QString& mode);
  // Centres the node of that name (item or primary port) and marks it; false when the picture
  // does not show it (the reason is in the status line).
  bool findNode(const QString& name);
  // Writes the shown picture with its legend to path through Graphviz: ".svg" or ".png".
  // Ends with exportFinished.
  void exportPicture(const QString& path);

  // For tests and the screenshot: what is shown.
  bool layoutRunning() const;
  int shownNodeCount() const { return static_cast<int>(nodeItems.size()); }
  int shownItemCount() const;
  int shownLinkCount() const { return edgeCount; }
  QString statusText() const;
  // The fill of a shown node's box (its title row), invalid when the node is not shown.
  QColor nodeFill(const QString& name) const;
  QString pictureText() const;  // which picture is shown
  QString zoomText() const;     // "Zoom 120 %"
  // The smallest label of the shown picture, in pixels on the screen at the current zoom.
  double smallestLabelPixels() const;
  // Zooms so that the whole picture fits the window.
  void fitPicture();
  const CircuitPicture& picture() const { return circuitPicture; }
  PictureArea* area() const { return view; }
  // The layout's time limit in milliseconds (tests shorten it).
  void setLayoutTimeLimit(int ms) { layoutLimitMs = ms; }

 signals:
  // The layout ended: ok when the picture is shown.
  void layoutFinished(bool ok);
  void exportFinished(bool ok, const QString& message);
  // The user chose another analysis mode in the view: the window analyses the design again.
  void analysisModeChosen(const QString& mode);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct NodeGraphics {
    int node = -1;
    QGraphicsRectItem* outline = nullptr;
    QGraphicsRectItem* title = nullptr;               // the title row, or the whole primary box
    std::vector<std::pair<int, QGraphicsRectItem*>> cells;  // port index and its cell
  };

  void buildControls();
  void startLayout();
  // Starts Graphviz on the chosen picture, links running in the given direction.
  void runLayout(LayoutDirection direction);
  void stopLayout();
  void stopExport();
  // Ends a Graphviz process at once and forgets it.
  void stopProcess(QProcess*& running);
  void layoutDone(int exitCode, const QString& output, const QString& errors);
  void clearPicture();
  // Ends a layout that gave no picture: no picture, the reason in the status line.
  void failLayout(const QString& why);
  void drawLayout(const PictureLayout& layout);
  void drawNode(const LayoutNode& box);
  void drawEdge(const LayoutEdge& edge);
  void recolour();
  void setStatus(const QString& text);
  void choosePicture();
  void exportDone(const QString& target, const QString& partial, bool ok, const QString& why);
  // The Graphviz program's path, or empty (with the status set) when it is not installed.
  QString graphvizProgram(const char* name);

  CircuitPicture circuitPicture;
  PictureSelection selection;
  Measure measure = Measure::Tst;
  int reducedItems = kDefaultReducedItems;
  std::string valuesNote;  // where the colours come from, or why there are none
  bool haveDesign = false;

  QGraphicsScene* scene = nullptr;
  PictureArea* view = nullptr;
  QComboBox* measureBox = nullptr;
  QComboBox* analysisBox = nullptr;
  QLineEdit* findField = nullptr;
  QSpinBox* reducedBox = nullptr;
  QPushButton* exportButton = nullptr;
  QPushButton* fitButton = nullptr;
  QLabel* pictureLabel = nullptr;
  QLabel* statusLabel = nullptr;
  std::vector<NodeGraphics> nodeItems;
  std::vector<int> nodeItemOf;  // picture node to its index in nodeItems, or -1
  int edgeCount = 0;
  double labelSize = 10.0;  // the smallest label font of the picture, in scene units
  QGraphicsRectItem* marked = nullptr;
  QLabel* zoomLabel = nullptr;
  // The first zoom of a new picture: labels of at least kReadableLabelPixels where the picture
  // allows it (the whole picture when it fits at that size or more), else the whole picture.
  void initialZoom();

  QProcess* layoutProcess = nullptr;
  QTimer* layoutTimer = nullptr;
  int layoutLimitMs = 60000;
  // The direction of the shown (or running) layout; the first layout of a picture that did not
  // suit the window's shape, kept while the other direction is tried.
  LayoutDirection direction = LayoutDirection::LeftToRight;
  std::optional<PictureLayout> firstLayout;
  QProcess* exportProcess = nullptr;
};
