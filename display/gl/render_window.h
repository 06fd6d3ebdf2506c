// Frame drawing: render_window puts the newest finished frame on the window
// as one textured rectangle (unscaled, stretched or letterboxed) and swaps
// the buffers. Everything here runs on the window thread, which owns the
// OpenGL context.
#pragma once

#include <cstdint>

namespace facetor {

// The window library's display callback.
void render_window();

// Whether render_window would draw now: a newer frame is ready, the window's
// size or full-screen state is to change, part of it is to be drawn again,
// or nothing has been drawn yet. The redraw timer asks for a redraw only
// then, so an idle window costs the window library nothing either.
bool render_window_due();

// Flushes the batch and marks the drawing mode unset, so the next rectangle
// sets the projection and viewport for the current window size.
void reset_drawing_state();

// Texture images, by handle (0 = none).
int32_t texture_image_new(int32_t width, int32_t height, const uint32_t* pixels);
void texture_image_free(int32_t handle);

// Appends one rectangle, given in frame coordinates and mapped through the
// current destination rectangle, to the quad batch.
void draw_image_quad(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image, int32_t sx1,
                     int32_t sy1, int32_t sx2, int32_t sy2, bool blend, bool smooth);
void flush_quads();

}  // namespace facetor
