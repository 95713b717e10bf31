// The analysis-mode choice both windows offer: the engine's two analyses, as MORVEL_ANALYSIS
// names them.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QString>

// Fills box with "seed" and "sequential" and gives it and its label the tooltip that says what
// they are, ending with takesEffect (when the choice takes effect).
inline void offerAnalysisModes(QComboBox* box, QLabel* label, const char* takesEffect) {
  box->addItem(QStringLiteral("seed"));
  box->addItem(QStringLiteral("sequential"));
  box->setToolTip(QStringLiteral("The engine's analysis: seed (the default) or sequential (ports "
                                 "inside feedback loops get values). ") +
                  QString::fromUtf8(takesEffect));
  label->setToolTip(box->toolTip());
}
