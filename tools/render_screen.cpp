// render-screen: writes the 640 by 400 image the window shows for a text
// screen, or the image of a message box, for pixel-exact comparison with a
// grab of the window or the box.
//
//   render-screen [--cursor COLUMN,ROW] ROWS.txt OUT.png|OUT.ppm
//   render-screen --box yesno|ok [--focus N] TEXT.txt OUT.png|OUT.ppm
//
// Each line of ROWS.txt is one screen row from the top (its bytes are the
// character codes; a CR before the LF is dropped); at most 25 lines are read
// and a missing row is blank. --cursor draws the text cursor at that cell
// (1-based) as shown in its visible blink phase. With --box, TEXT.txt holds
// the box's text (a last line end is dropped) and N is the focused button,
// counted from 0 at the left (0 when not given).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include "display/screen_image.h"
#include "text_image/message_box_image.h"

namespace {

uint32_t crc_table[256];

void crc_init() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

uint32_t crc(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = crc_table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  png += body;
  put32(png, crc(body));
}

// An RGB PNG whose image data is a zlib stream of stored (uncompressed)
// deflate blocks: no compression library needed.
std::string png_file(const facetor::TextScreenImage& image) {
  std::string raw;
  raw.reserve(size_t(image.height) * (1 + size_t(image.width) * 3));
  for (int32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[size_t(y) * image.width + x];
      raw.push_back(static_cast<char>((p >> 16) & 0xFF));
      raw.push_back(static_cast<char>((p >> 8) & 0xFF));
      raw.push_back(static_cast<char>(p & 0xFF));
    }
  }
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    at += n;
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  put32(z, (b << 16) | a);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<uint32_t>(image.width));
  put32(header, static_cast<uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

std::string ppm_file(const facetor::TextScreenImage& image) {
  std::string out = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  for (uint32_t p : image.pixels) {
    out.push_back(static_cast<char>((p >> 16) & 0xFF));
    out.push_back(static_cast<char>((p >> 8) & 0xFF));
    out.push_back(static_cast<char>(p & 0xFF));
  }
  return out;
}

int usage() {
  std::cerr << "usage: render-screen [--cursor COLUMN,ROW] ROWS.txt OUT.png|OUT.ppm\n"
               "       render-screen --box yesno|ok [--focus N] TEXT.txt OUT.png|OUT.ppm\n";
  return 2;
}

int write_image(const facetor::TextScreenImage& image, const std::string& name) {
  crc_init();
  const bool ppm = name.size() >= 4 && name.compare(name.size() - 4, 4, ".ppm") == 0;
  const std::string bytes = ppm ? ppm_file(image) : png_file(image);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "render-screen: cannot write " << name << "\n";
    return 1;
  }
  return 0;
}

bool read_file(const std::string& name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t cursor_column = 0, cursor_row = 0;
  std::vector<std::string> args;
  std::string box_kind;
  int32_t focus = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--box") == 0 && i + 1 < argc) {
      box_kind = argv[++i];
      if (box_kind != "yesno" && box_kind != "ok") return usage();
    } else if (std::strcmp(argv[i], "--focus") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d", &focus) != 1 || focus < 0) return usage();
    } else if (std::strcmp(argv[i], "--cursor") == 0) {
      if (i + 1 >= argc || std::sscanf(argv[i + 1], "%d,%d", &cursor_column, &cursor_row) != 2 ||
          cursor_column < 1 || cursor_column > 80 || cursor_row < 1 || cursor_row > 25) {
        return usage();
      }
      ++i;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (args.size() != 2) return usage();
  facetor::TextScreenImage image;
  if (!box_kind.empty()) {
    std::string text;
    if (!read_file(args[0], text)) {
      std::cerr << "render-screen: cannot read " << args[0] << "\n";
      return 1;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const facetor::BoxButtons buttons =
        box_kind == "yesno" ? facetor::BoxButtons::YesNo : facetor::BoxButtons::Ok;
    const facetor::BoxLayout layout = facetor::message_box_layout(text, buttons);
    if (focus >= static_cast<int32_t>(layout.buttons.size())) return usage();
    facetor::BoxImage box = facetor::message_box_image(layout, focus);
    image.width = box.width;
    image.height = box.height;
    image.pixels = std::move(box.pixels);
    return write_image(image, args[1]);
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "render-screen: cannot read " << args[0] << "\n";
    return 1;
  }
  std::vector<std::string> rows;
  for (std::string line; rows.size() < 25 && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rows.push_back(line);
  }
  image = facetor::render_text_screen(rows, cursor_column, cursor_row);
  if (image.pixels.empty()) {
    std::cerr << "render-screen: nothing was painted\n";
    return 1;
  }
  return write_image(image, args[1]);
}
