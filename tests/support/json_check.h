// Checks of the engine's JSON result file: its structure against docs/results.schema.json (with
// the keywords the schema uses: type, const, enum, required, properties, items, oneOf), and a
// run's JSON against the ".txt", ".par" and ".pro" of the same run.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jsoncheck {

const nlohmann::json& resultsSchema();

// What in doc does not follow the schema, one line each ("$.ports[3]: \"width\" missing").
std::vector<std::string> schemaProblems(const nlohmann::json& doc);

// The ".par" fields: the notation between its quotes, then the seven numbers as printed (empty
// when the line is not such a line).
std::vector<std::string> readPar(const std::string& text);

// The JSON file of a run in dir checked (with GoogleTest expectations) against the schema and
// against the run's other files. task: 0 or 1; notationArg: the notation argument of task 0.
void checkRunFiles(const std::string& dir, const std::string& circuit, int task,
                   const std::string& notationArg, const std::string& label);

}  // namespace jsoncheck
