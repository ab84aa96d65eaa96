#pragma once

// Maps the font names of the forms to fonts this system has, with close metrics.
void installFontSubstitutes();
