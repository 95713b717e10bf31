// The design reader (a four-state machine over the file's characters) and the writer.
#include "design_io.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The reader collects a token in a 256-character buffer: a token holds at most 255.
constexpr std::size_t kMaxTokenLength = 255;

bool isWhitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ASCII letters only, whatever the locale. A token can start only with a letter, so digits and
// signs between tokens are skipped, including the "->" that writeDesign puts into a LINK line;
// commit puts it back.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The circuit name names the result files in the working directory, so it must be a plain
// file name there.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

enum class ReadState { BetweenTokens, OneSlash, InComment, InToken };

// Rows are counted from -1 here while addRow appends to the table, so row matches the table's
// index only when the table starts empty. The file name is held by reference and must outlive the
// reader.
class DesignReader {
 public:
  DesignReader(VardexState& st, Window& w, const std::string& fileName)
      : st(st), w(w), fileName(fileName), previousCircuitName(st.circuitName) {}

  // Feeds one character; false when the design is refused.
  bool feed(unsigned char c) {
    switch (state) {
      case ReadState::BetweenTokens:
        if (c == '/') {
          state = ReadState::OneSlash;
        } else if (isLetter(c)) {
          token.assign(1, static_cast<char>(c));
          state = ReadState::InToken;
        }
        return true;
      case ReadState::OneSlash:
        if (c == '/') state = ReadState::InComment;
        return true;
      case ReadState::InComment:
        if (c == '\n') state = ReadState::BetweenTokens;
        return true;
      case ReadState::InToken:
        // Tested before the length, so a token of exactly 255 characters followed by a blank is
        // accepted and only a 256th character refuses the design. A slash inside a token is an
        // ordinary character and starts no comment.
        if (isWhitespace(c)) {
          state = ReadState::BetweenTokens;
          return commit();
        }
        if (token.size() == kMaxTokenLength) {
          return refuse("ERROR: A token in file '" + fileName +
                        "' is longer than 255 characters; the design is not opened!");
        }
        token.push_back(static_cast<char>(c));
        return true;
    }
    return true;
  }

  // Commits a token that ends at the end of the file.
  bool finish() {
    // Needed when the last token has no whitespace after it. A file ending between tokens or in a
    // comment has nothing left to commit.
    if (state != ReadState::InToken) return true;
    state = ReadState::BetweenTokens;
    return commit();
  }

  int lastRow() const { return row; }

 private:
  // Stores the finished token; a keyword opens a new row wherever it stands. For "LINK a.x b.y",
  // LINK opens the row, a.x becomes its second token and brings "->" with it, and b.y follows,
  // giving four tokens: LINK, a.x, ->, b.y.
  bool commit() {
    if (token == "CIR" || token == "ITM" || token == "LINK") {
      st.designTable.addRow();
      ++row;
    }
    if (row < 0) {
      w.appendLine(Control::Memo1,
                   "Token '" + token + "' before the first statement keyword dropped");
      return true;
    }
    st.designTable.addToken(row, token);
    if (st.designTable.tokenCount(row) != 2) return true;
    // Refers into the table: adding a token to this row or clearing the table can invalidate it,
    // so it must not be read after either.
    const std::string& keyword = st.designTable.token(row, 0);
    if (keyword == "CIR") {
      if (!isPlainFileName(token)) {
        return refuse("ERROR: The circuit name '" + token + "' in file '" + fileName +
                      "' is not a plain file name; the design is not opened!");
      }
      // With several CIR rows the last name stays.
      st.circuitName = token;
    } else if (keyword == "LINK") {
      st.designTable.addToken(row, "->");
    }
    return true;
  }

  // Returns false so that feed and commit can pass the result straight on. Resetting row makes
  // lastRow report -1, in step with the emptied table.
  bool refuse(const std::string& line) {
    // Nothing of a refused design is kept.
    st.designTable.clearTable();
    st.circuitName = previousCircuitName;
    row = -1;
    w.appendLine(Control::Memo1, line);
    w.appendLine(Control::Memo1, "");
    w.appendLine(Control::Memo2, line);
    return false;
  }

  VardexState& st;
  Window& w;
  const std::string& fileName;
  const std::string previousCircuitName;
  ReadState state = ReadState::BetweenTokens;
  std::string token;
  int row = -1;
};

}  // namespace

bool readDesign(VardexState& st, Window& w, const std::string& fileName) {
  std::error_code ec;
  std::ifstream in;
  // Only a regular file is read: opening a named pipe or a device could wait for ever.
  if (std::filesystem::is_regular_file(fileName, ec)) in.open(fileName, std::ios::binary);
  if (!in.is_open()) {
    w.appendLine(Control::Memo1, "ERROR: Cannot open file '" + fileName + "' for reading!");
    w.appendLine(Control::Memo1, "");
    return false;
  }
  w.appendLine(Control::Memo1, "Design successfully opened from '" + st.inputFileName + "' file");
  w.appendLine(Control::Memo1, "Filling rows from the file...");

  DesignReader reader(st, w, fileName);
  bool accepted = true;
  for (std::istreambuf_iterator<char> it(in), end; it != end && accepted; ++it) {
    accepted = reader.feed(static_cast<unsigned char>(*it));
  }
  // Skipped after a refusal: an overlong token leaves the state at InToken, so finish would commit
  // it as a stray token and return true, turning the refusal into a success.
  if (accepted) accepted = reader.finish();
  st.lastRow = reader.lastRow();
  if (!accepted) return false;

  w.appendLine(Control::Memo1, "Circuit name: " + st.circuitName);
  w.appendLine(Control::Memo1, "Done");
  in.close();
  w.appendLine(Control::Memo1, "");
  return true;
}

bool writeDesign(VardexState& st, Window& w, const std::string& fileName) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) {
    w.appendLine(Control::Memo1, "ERROR: Cannot open file '" + fileName + "' for writing!");
    w.appendLine(Control::Memo1, "");
    return false;
  }
  // The whole text is put together first and written at once.
  const DesignTable& table = st.designTable;
  std::size_t size = 0;
  for (int r = 0; r < table.rowCount(); ++r) {
    const DesignTable::Row& row = table.row(r);
    // A row of n tokens needs n - 1 blanks and a newline, so n extra characters; an empty row
    // needs just the newline. "LINK a -> b" has 8 characters in 4 tokens, which makes 12.
    size += row.empty() ? 1 : row.size();
    for (const std::string& token : row) size += token.size();
  }
  std::string text;
  text.reserve(size);
  for (int r = 0; r < table.rowCount(); ++r) {
    const DesignTable::Row& row = table.row(r);
    for (std::size_t t = 0; t < row.size(); ++t) {
      if (t > 0) text += ' ';
      text += row[t];
    }
    text += '\n';
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Checked after close, because buffered text may reach the file only then and a full disk would
  // otherwise go unnoticed.
  if (!out) {
    w.appendLine(Control::Memo1, "ERROR: Writing file '" + fileName + "' failed!");
    w.appendLine(Control::Memo1, "");
    return false;
  }
  return true;
}
