// The testability reports: a plain text table, a LaTeX document and an HTML page, all with the
// same rows (every port but clock and select ports, in list order) and the same two summary rows.
#include <cstdio>
#include <string>

#include "error.h"
#include "model.h"
#include "output_file.h"

namespace {

bool isControlPort(const Port* p) { return p->getType() == CIN_CLK || p->getType() == CIN_SEL; }

// The testability column of the text and LaTeX reports: 0.0 whenever con x obs is 0.0.
double shownTestability(const Port* p) {
  return p->getCon() * p->getObs() == 0.0 ? 0.0 : p->getTst();
}

// Calls f for every reported port: items in list order, ports in list order, control ports left out.
template <typename F>
void forEachReportedPort(const Circuit& c, F f) {
  for (const Item* i = c.getIList(); i != nullptr; i = i->getNext())
    for (const Port* p = i->getPList(); p != nullptr; p = p->getNext())
      if (!isControlPort(p)) f(p);
}

// The circuit's means brought up to date, then the figures of the summary rows.
GlobalMeasures currentMeasures(Circuit& c) {
  c.evalCon();
  c.evalObs();
  c.evalTst();
  return c.globalMeasures();
}

// Announces a report file, writes it through body(f) and puts it in place; a file that cannot
// be opened or put in place is reported, and the earlier file stays.
template <typename Body>
void writeReport(const std::string& fileName, const char* format, Body body) {
  std::printf("Writing TA results to '%s' (%s format)...\n", fileName.c_str(), format);
  safeout::OutputFile out(fileName);
  if (!out.open()) {
    error("Can't write to '%s'!\n", fileName.c_str());
    return;
  }
  body(out.stream());
  if (!out.commit()) error("Can't write to '%s'!\n", fileName.c_str());
}

// ---- HTML text ------------------------------------------------------------------------------

// A name as HTML text: the markup characters are written as entities, so a description file
// cannot put markup into the page.
std::string htmlText(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    switch (*s) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *s;
    }
  }
  return out;
}

// ---- LaTeX text -----------------------------------------------------------------------------

bool isPrintableAscii(unsigned char ch) { return ch >= 0x20 && ch <= 0x7e; }

// A byte TeX cannot take literally, in TeX's own ^^xx notation, as printable text.
std::string texByteNotation(unsigned char ch) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\\textasciicircum{}\\textasciicircum{}";
  out += hex[ch >> 4];
  out += hex[ch & 0x0f];
  return out;
}

// Text for ordinary LaTeX mode: the special characters escaped, bytes outside printable ASCII
// (which the default input encoding may reject) written as ^^xx.
std::string latexText(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    const unsigned char ch = static_cast<unsigned char>(*s);
    switch (ch) {
      case '\\': out += "\\textbackslash{}"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '$': out += "\\$"; break;
      case '&': out += "\\&"; break;
      case '#': out += "\\#"; break;
      case '%': out += "\\%"; break;
      case '_': out += "\\_"; break;
      case '^': out += "\\textasciicircum{}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      case '<': out += "\\textless{}"; break;
      case '>': out += "\\textgreater{}"; break;
      case '|': out += "\\textbar{}"; break;
      default:
        if (isPrintableAscii(ch))
          out += static_cast<char>(ch);
        else
          out += texByteNotation(ch);
    }
  }
  return out;
}

// A delimiter for \verb that does not occur in the name: "(" whenever possible, 0 if \verb
// cannot hold the name at all (a byte outside printable ASCII and tab, which \verb rejects or
// the input encoding may reject, or no free delimiter).
char verbDelimiter(const std::string& name) {
  for (unsigned char ch : name)
    if (!isPrintableAscii(ch) && ch != '\t') return 0;
  static const char candidates[] = "(|!+=/@;:,-')<>?[]\"0123456789";
  for (const char* d = candidates; *d != '\0'; ++d)
    if (name.find(*d) == std::string::npos) return *d;
  return 0;
}

// The name cell of a LaTeX row: the name set verbatim between two delimiters, or as escaped
// typewriter text when \verb cannot hold it.
void writeLatexNameCell(FILE* f, const Port* p) {
  const std::string name = p->getName();
  const long nbits = p->getNBits();
  const char d = verbDelimiter(name);
  if (d != 0)
    std::fprintf(f, "\\verb%c %s %c (%ld)& ", d, name.c_str(), d, nbits);
  else
    std::fprintf(f, "\\texttt{ %s } (%ld)& ", latexText(name.c_str()).c_str(), nbits);
}

// ---- HTML cells -----------------------------------------------------------------------------

// Controllability and observability cells: red when 0.0, green when 1.0 (exact comparisons).
void writeHtmlValueCell(FILE* f, double v) {
  if (v == 0.0)
    std::fprintf(f, "<TD class=nontestport>%lf</TD>", v);
  else if (v == 1.0)
    std::fprintf(f, "<TD class=testport>%lf</TD>", v);
  else
    std::fprintf(f, "<TD>%lf</TD>", v);
}

// The testability cell always shows tst, marked red as well when con x obs is 0.0.
void writeHtmlTestabilityCell(FILE* f, const Port* p) {
  const double tst = p->getTst();
  if (tst == 0.0)
    std::fprintf(f, "<TD class=nontestport>%lf</TD>", tst);
  else if (tst == 1.0)
    std::fprintf(f, "<TD class=testport>%lf</TD>", tst);
  else if (p->getCon() * p->getObs() == 0.0)
    std::fprintf(f, "<TD class=nontestport>%lf</TD>", tst);
  else
    std::fprintf(f, "<TD>%lf</TD>", tst);
}

void writeHtmlStyle(FILE* f) {
  std::fputs(
      ".TABLE\n{\n"
      "font-family: verdana, sans-serif;\n"
      "font-size: 8pt;\n"
      "}\n\n"
      ".TITLE\n{\n"
      "padding: 10pt;\n"
      "font-family: verdana, sans-serif;\n"
      "color: black;\n"
      "font-weight: normal;\n"
      "font-size: 12pt;\n"
      "text-align: center;\n"
      "background: lightblue;\n"
      "}\n"
      ".HEADER\n{\n"
      "font-family: verdana, sans-serif;\n"
      "color: black;\n"
      "font-weight: bold;\n"
      "font-size: 10pt;\n"
      "text-align: center;\n"
      "background: #DDDDDD;\n"
      "}\n\n"
      ".PORTNAME\n{\n"
      "font-family: verdana, sans-serif;\n"
      "color: black;\n"
      "font-weight: bold;\n"
      "font-size: 8pt;\n"
      "text-align: center;\n"
      "}\n\n"
      ".NONTESTPORT\n{\n"
      "font-family: verdana, sans-serif;\n"
      "color: red;\n"
      "font-size: 8pt;\n"
      "text-align: center;\n"
      "}\n\n"
      ".TESTPORT\n{\n"
      "font-family: verdana, sans-serif;\n"
      "color: black;\n"
      "font-size: 8pt;\n"
      "text-align: center;\n"
      "background: #BBFF77;\n"
      "}\n\n"
      ".COMMENT\n{\n"
      "font-family: verdana, sans-serif;\n"
      "color: black;\n"
      "font-size: 6pt;\n"
      "text-align: center;\n"
      "}\n\n",
      f);
}

}  // namespace

void Circuit::analyseAndReport() {
  export_graphviz();
  testability_analysisFULL();
  dumpTAresultsTxt();
  dumpTAresultsTex();
  dumpTAresultsHtml();
  dumpResults();
  dumpResults2();
}

void Circuit::dumpTAresultsTxt() {
  writeReport(name + ".txt", "ASCII text", [this](FILE* f) {
    const std::string rule(60, '-');
    std::fprintf(f, "%s\n", rule.c_str());
    std::fprintf(f, "\t'%s' testability results\n", name.c_str());
    std::fprintf(f, "%s\n", rule.c_str());
    std::fprintf(f, "Port_name(bit_width) Con Obs Tst\n");
    forEachReportedPort(*this, [f](const Port* p) {
      std::fprintf(f, "%s(%ld) %lf %lf %lf\n", p->getName(), static_cast<long>(p->getNBits()),
                   p->getCon(), p->getObs(), shownTestability(p));
    });

    const GlobalMeasures m = currentMeasures(*this);
    std::fprintf(f, "#Nodes(Total=%ld) C(%ld/%3.1lf%c) O(%ld/%3.1lf%c) T(%ld/%3.1lf%c)\n", m.N,
                 m.CN, m.Cpct, '%', m.ON, m.Opct, '%', m.TN, m.Tpct, '%');
    std::fprintf(f, "GlobalMeasures %lf %lf %lf\n", m.GC, m.GO, m.GT);
  });
}

void Circuit::dumpTAresultsTex() {
  writeReport(name + ".tex", "TEX", [this](FILE* f) {
    std::fputs("\\documentclass[6pt]{report}\n"
               "\\usepackage{longtable}\n"
               "\\begin{document}\n",
               f);
    std::fprintf(f, "\n\\begin{center}\n'%s' testability results\n\\end{center}\n\n",
                 latexText(name.c_str()).c_str());
    std::fputs("\\begin{center}\n"
               "\\begin{longtable}{|c||c|c|c|}\n"
               "\\hline\n"
               "\\bfseries Port name (bit width)&\n"
               "\\bfseries Con. &\n"
               "\\bfseries Obs. &\n"
               "\\bfseries Tst. \\\\ \n"
               "\\hline\n",
               f);
    forEachReportedPort(*this, [f](const Port* p) {
      writeLatexNameCell(f, p);
      std::fprintf(f, "%lf & ", p->getCon());
      std::fprintf(f, "%lf & ", p->getObs());
      std::fprintf(f, "%lf \\\\ \n\\hline\n", shownTestability(p));
    });

    const GlobalMeasures m = currentMeasures(*this);
    std::fprintf(f,
                 "Nodes(Total=%ld) & C(%ld/%3.1lf%s) & O(%ld/%3.1lf%s) & T(%ld/%3.1lf%s) \\\\ \n"
                 "\\hline\n",
                 m.N, m.CN, m.Cpct, "\\%", m.ON, m.Opct, "\\%", m.TN, m.Tpct, "\\%");
    std::fprintf(f, "Global measures & %lf & %lf & %lf \\\\ \n\\hline\n", m.GC, m.GO, m.GT);
    std::fputs("\\end{longtable}\n"
               "\\end{center}\n"
               "\n\\end{document}\n",
               f);
  });
}

void Circuit::dumpTAresultsHtml() {
  writeReport(name + ".html", "HTML", [this](FILE* f) {
    const std::string title = htmlText(name.c_str());
    std::fputs("<HTML>\n<HEAD>\n", f);
    std::fprintf(f, "<TITLE>'%s' testability results</TITLE>\n\n", title.c_str());
    std::fprintf(f, "<STYLE>\n\n");
    writeHtmlStyle(f);
    std::fputs("</STYLE>\n</HEAD>\n\n\n"
               "<BODY>\n\n"
               "<TABLE frame=border border=1 rules=all>\n",
               f);
    std::fprintf(f, "<TR><TD class=title colspan=4>'%s' testability results</TD></TR>\n\n",
                 title.c_str());
    std::fputs("<TR class=header align=center valign=middle>\n"
               "<TD>Port name (bit width)</TD>\n"
               "<TD>Con.</TD>\n"
               "<TD>Obs.</TD>\n"
               "<TD>Tst.</TD\n</TR>\n\n"
               "<TBODY class=table align=center valign=middle>\n",
               f);
    // The port rows run on one line, without row ends.
    forEachReportedPort(*this, [f](const Port* p) {
      std::fprintf(f, "<TR><TD class=portname>%s (%ld)</TD>", htmlText(p->getName()).c_str(),
                   static_cast<long>(p->getNBits()));
      writeHtmlValueCell(f, p->getCon());
      writeHtmlValueCell(f, p->getObs());
      writeHtmlTestabilityCell(f, p);
    });

    const GlobalMeasures m = currentMeasures(*this);
    std::fprintf(f,
                 "<TR><TR><TD class=header>#Nodes(Total=%ld)</TD>"
                 "<TD class=header>C(%ld/%3.1lf%c)</TD>"
                 "<TD class=header>O(%ld/%3.1lf%c)</TD>"
                 "<TD class=header>T(%ld/%3.1lf%c)</TD></TR>\n",
                 m.N, m.CN, m.Cpct, '%', m.ON, m.Opct, '%', m.TN, m.Tpct, '%');
    std::fprintf(f,
                 "<TR><TR><TD class=header>Global measures</TD><TD class=header>%lf</TD>"
                 "<TD class=header>%lf</TD><TD class=header>%lf</TD></TR>\n",
                 m.GC, m.GO, m.GT);
    std::fprintf(f, "<TR><TD class=comment colspan=4>%s</TD></TR>\n",
                 "This table was automatically generated by Morvel system");
    std::fprintf(f, "\n</TBODY>\n</TABLE>\n</BODY>\n</HTML>\n");
  });
}
