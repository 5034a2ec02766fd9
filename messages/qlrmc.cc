// Build tool: compiles a message source into the daemon's "messages" table.
//   qlrmc SOURCE OUTPUT [LANGUAGE]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "MessageCompiler.h"

// Exits with 2 on bad usage, with 1 when the source cannot be read, parsed or tabled or the output
// cannot be written, and with 0 on success.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "Usage: qlrmc SOURCE OUTPUT [LANGUAGE]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream source;
  source << in.rdbuf();

  qlrmc::MessageTexts texts;
  std::string table, error;
  // An empty language takes the first one the source declares. The table is built only after
  // parsing succeeds, and both steps fill the same error.
  if (!qlrmc::ParseMessageSource(source.str(), argc == 4 ? argv[3] : "", &texts, &error) ||
      !qlrmc::BuildMessageTable(texts, &table, &error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(table.data(), static_cast<std::streamsize>(table.size()));
  out.close();
  // Checked after close, so a failed flush also counts; the partly written output is then removed.
  if (!out) {
    std::cerr << argv[2] << ": cannot be written\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
