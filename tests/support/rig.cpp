#include "support/rig.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ncw::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ncwtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Rig::Rig(bool monochrome) : display(monochrome) {
  drives['C'] = c.path();
  dos = std::make_unique<Dos>(drives, 'C');
  p.display = &display;
  p.keys = &keys;
  p.clock = &clock;
  p.speaker = &speaker;
  p.dos = dos.get();
  p.printer = &printer;
  p.launcher = &launcher;
  speaker.onTone = [this](const ToneEvent&) { atTone.push_back(p.screen); };
}

std::string Rig::AtTone(size_t tone, int row, int col, int len) const {
  if (tone >= atTone.size()) return "<no tone " + std::to_string(tone) + ">";
  return Cp437ToUtf8(atTone[tone].Text(row, col, len));
}

std::filesystem::path Rig::AddDrive(char letter) {
  extra.push_back(std::make_unique<TempDir>());
  MapDrive(letter, extra.back()->path());
  return extra.back()->path();
}

void Rig::MapDrive(char letter, const std::filesystem::path& dir) {
  drives[letter] = dir;
  char current = dos->CurrentDrive();
  dos = std::make_unique<Dos>(drives, current);
  p.dos = dos.get();
}

Rig::End Rig::Run(const std::function<void(Platform&)>& program) {
  try {
    program(p);
    return End::Returned;
  } catch (const ScriptEnded&) {
    return End::ScriptEnded;
  } catch (const ProgramReplaced& r) {
    replacedBy = r.program;
    return End::Replaced;
  }
}

std::string Rig::At(int row, int col, int len) const {
  return Cp437ToUtf8(p.screen.Text(row, col, len));
}

int Rig::ErrorTones() const {
  int n = 0;
  for (const auto& t : speaker.tones)
    if (t.hz < 200) ++n;
  return n;
}

int Rig::Beeps() const {
  int n = 0;
  for (const auto& t : speaker.tones)
    if (t.hz == 800) ++n;
  return n;
}

}  // namespace ncw::test
