// Draws the splash picture (a cutting torch at work over a steel plate, the
// product's name, a version line and the maker's notice) and writes it as a
// 24-bit BMP. Runs at build time; the program embeds its output.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Must stay a multiple of 4, because main writes the BMP rows without padding. The shapes and
// texts in Draw stand at fixed pixels for 512 by 384 and do not follow a change here.
constexpr int kWidth = 512;
constexpr int kHeight = 384;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Least significant byte first, as BMP wants it whatever the machine: the file size 589878
// (0x90036) goes out as 36 00 09 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Paints back to front, each shape covering what lies under it, so the order of the blocks
// matters.
void Draw(cairo_t* cr) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.08, 0.10, 0.14);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.02, 0.02, 0.04);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so this one can be dropped while the
    // pattern is still the source.
    cairo_pattern_destroy(sky);

    // The plate, seen at a slant.
    cairo_move_to(cr, 40, 300);
    cairo_line_to(cr, 472, 300);
    cairo_line_to(cr, 512, 360);
    cairo_line_to(cr, 0, 360);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.35, 0.37, 0.40);
    cairo_fill(cr);

    // The glow of the cut and its sparks.
    cairo_pattern_t* glow = cairo_pattern_create_radial(330, 305, 2, 330, 305, 70);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 0.9, 1);
    cairo_pattern_add_color_stop_rgba(glow, 0.3, 1, 0.6, 0.1, 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.3, 0, 0);
    cairo_set_source(cr, glow);
    // The circle ends at the gradient's outer radius, where alpha has reached 0, so the glow shows
    // no rim.
    cairo_arc(cr, 330, 305, 70, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < 14; ++i) {
        // Runs from 9 degrees at i = 0 to 171 at i = 13; y grows downwards, so the sparks fan out
        // below the cut.
        const double a = M_PI * (0.05 + 0.9 * i / 13.0);
        // The lengths cycle through 40, 90, 140, 65 and 115: uneven, yet the same in every build
        // because nothing is random.
        const double len = 40 + 25 * ((i * 7) % 5);
        cairo_move_to(cr, 330, 305);
        cairo_line_to(cr, 330 + len * std::cos(a), 305 + len * std::sin(a) * 0.4);
        cairo_set_source_rgba(cr, 1, 0.75 - 0.03 * (i % 5), 0.2, 0.9);
        cairo_stroke(cr);
    }

    // The torch.
    cairo_rectangle(cr, 316, 170, 28, 100);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.78);
    cairo_fill(cr);
    cairo_move_to(cr, 316, 270);
    cairo_line_to(cr, 344, 270);
    cairo_line_to(cr, 334, 292);
    cairo_line_to(cr, 326, 292);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.8, 0.55, 0.2);
    cairo_fill(cr);
    cairo_move_to(cr, 330, 292);
    cairo_line_to(cr, 330, 302);
    cairo_set_source_rgb(cr, 0.7, 0.85, 1);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 44);
    cairo_set_source_rgb(cr, 1, 0.5, 0);
    // The point is the left end of the text's baseline, not its top.
    cairo_move_to(cr, 28, 70);
    cairo_show_text(cr, "ZU Vavere");
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_move_to(cr, 30, 98);
    cairo_show_text(cr, "CNC cutting table control - version 1.0");
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
    cairo_move_to(cr, 30, 378);
    cairo_show_text(cr, "ZU Vavere operator program. Provided as is, without warranty of any kind.");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    Draw(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before that memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stepped by cairo's own stride, which may be larger than 4 * kWidth.
    const int stride = cairo_image_surface_get_stride(surface);

    const uint32_t rowBytes = kWidth * 3;  // a multiple of 4: no row padding
    const uint32_t imageBytes = rowBytes * kHeight;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header.
    Put32(out, 54 + imageBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, kWidth);
    Put32(out, kHeight);  // positive: rows bottom-up
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, imageBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = kHeight - 1; y >= 0; --y) {
        const unsigned char* row = data + y * stride;
        for (int x = 0; x < kWidth; ++x) {
            // cairo RGB24 is B, G, R, unused on little-endian machines: BMP's order.
            out.push_back(row[x * 4 + 0]);
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4 + 2]);
        }
    }
    // data points into the surface, so the surface can go only now that the pixels are copied.
    cairo_surface_destroy(surface);
    std::FILE* f = std::fopen(argv[1], "wb");
    // The close is checked too, because buffered bytes may fail to reach the disk only then.
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
