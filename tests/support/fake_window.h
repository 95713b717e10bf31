// A fake window for tests of the front end's logic: keeps the state of every control and
// records every call in order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "window.h"

class FakeWindow : public Window {
 public:
  struct ControlState {
    std::string text;
    std::string placeholder;  // edit fields
    std::vector<std::string> lines;  // memos
    bool enabled = true;
    bool visible = true;
    bool checked = false;
  };

  std::string text(Control c) const override { return state(c).text; }
  void setText(Control c, const std::string& t) override {
    log("setText " + std::string(controlName(c)) + " " + t);
    controls[c].text = t;
  }
  void setPlaceholder(Control c, const std::string& t) override {
    log("setPlaceholder " + std::string(controlName(c)) + " " + t);
    controls[c].placeholder = t;
  }
  void appendLine(Control memo, const std::string& line) override {
    log("appendLine " + std::string(controlName(memo)) + " " + line);
    controls[memo].lines.push_back(line);
  }
  void clearLines(Control memo) override {
    log("clearLines " + std::string(controlName(memo)));
    controls[memo].lines.clear();
  }
  bool enabled(Control c) const override { return state(c).enabled; }
  void setEnabled(Control c, bool on) override {
    log("setEnabled " + std::string(controlName(c)) + (on ? " 1" : " 0"));
    controls[c].enabled = on;
  }
  void setVisible(Control c, bool on) override {
    log("setVisible " + std::string(controlName(c)) + (on ? " 1" : " 0"));
    controls[c].visible = on;
  }
  bool checked(Control c) const override { return state(c).checked; }
  // Like a real check box: a change of state raises the box's click handler.
  void setChecked(Control c, bool on) override {
    log("setChecked " + std::string(controlName(c)) + (on ? " 1" : " 0"));
    bool changed = controls[c].checked != on;
    controls[c].checked = on;
    if (changed && onClick) onClick(c);
  }
  void setProgress(int position) override {
    log("setProgress " + std::to_string(position));
    progress = position;
    progressHistory.push_back(position);
  }
  std::string chooseFile(const std::string& initialDir) override {
    log("chooseFile " + initialDir);
    if (!nextChosenFile.empty()) lastChosenFile = nextChosenFile;
    nextChosenFile.clear();
    return lastChosenFile;
  }
  void processEvents() override { ++repaints; }

  // Test helpers.
  const std::vector<std::string>& lines(Control memo) const { return state(memo).lines; }
  bool visible(Control c) const { return state(c).visible; }
  // Sets a control's state without logging or raising handlers (initial set-up of a test).
  ControlState& preset(Control c) { return controls[c]; }

  std::function<void(Control)> onClick;  // called when setChecked changes a box
  std::vector<std::string> calls;
  std::vector<int> progressHistory;
  int progress = 0;
  int repaints = 0;
  std::string nextChosenFile;
  std::string lastChosenFile;

 private:
  const ControlState& state(Control c) const {
    static const ControlState empty;
    auto it = controls.find(c);
    return it == controls.end() ? empty : it->second;
  }
  void log(const std::string& s) { calls.push_back(s); }
  std::map<Control, ControlState> controls;
};

// Gives the fields the texts of a freshly shown window (without logging).
inline void presetDefaults(FakeWindow& w) {
  const std::pair<Control, const char*> defaults[] = {
      {Control::Edit2, "10.0"}, {Control::Edit3, "10"}, {Control::Edit4, "4.8"},
      {Control::Edit5, "1"},    {Control::Edit6, "5"},  {Control::Edit7, "5"},
      {Control::Edit8, "15"},   {Control::Edit9, "30"}, {Control::Edit10, "1"},
      {Control::Edit11, "16"}};
  for (const auto& [control, text] : defaults) w.preset(control).text = text;
}
