#include "engine_support.h"

#include "error.h"

namespace enginetest {

namespace {

std::unique_ptr<Circuit> readFixture(FILE* f, const std::string& what) {
  if (f == nullptr) return nullptr;
  const int before = nerrors;
  testing::internal::CaptureStdout();
  std::unique_ptr<Circuit> c(readCirData(f));
  testing::internal::GetCapturedStdout();
  std::fclose(f);
  EXPECT_EQ(nerrors, before) << "the description should read without errors: " << what;
  return c;
}

}  // namespace

Names itemNames(const Circuit& c) {
  Names names;
  for (Item* i = c.getIList(); i != nullptr; i = i->getNext()) names.emplace_back(i->getName());
  return names;
}

Names portNames(const Item* item) {
  Names names;
  for (Port* p = item->getPList(); p != nullptr; p = p->getNext()) names.emplace_back(p->getName());
  return names;
}

Names fanOut(const Port* port) {
  Names names;
  for (LinkToPort* l = port->getLinkToPortPtr(); l != nullptr; l = l->getNext())
    names.emplace_back(l->getPort()->getName());
  return names;
}

std::unique_ptr<Circuit> readCircuitText(const std::string& text) {
  FILE* f = std::tmpfile();
  if (f != nullptr) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
  }
  return readFixture(f, text.substr(0, text.find('\n')));
}

std::unique_ptr<Circuit> readCircuitFile(const std::string& path) {
  return readFixture(std::fopen(path.c_str(), "r"), path);
}

}  // namespace enginetest
