// The circuit-wide figures, computed in one place for every file that shows them.
#include "model.h"

GlobalMeasures Circuit::globalMeasures() const {
  GlobalMeasures m;
  m.N = getNMeasuredBits();
  m.CN = getNConNodes();
  m.ON = getNObsNodes();
  m.TN = getNTstNodes();
  m.con = con;
  m.obs = obs;
  if (m.N == 0) return m;  // no port bits: every share is 0.0
  const double n = static_cast<double>(m.N);
  const double cRatio = static_cast<double>(m.CN) / n;
  const double oRatio = static_cast<double>(m.ON) / n;
  const double tRatio = static_cast<double>(m.TN) / n;
  m.GC = 0.5 * cRatio * (1.0 + con);
  m.GO = 0.5 * oRatio * (1.0 + obs);
  m.GT = m.GC * m.GO;
  m.Cpct = cRatio * 100.0;
  m.Opct = oRatio * 100.0;
  m.Tpct = tRatio * 100.0;
  return m;
}
