// How each sensor model is built and read out, and how it tells the host so.
#pragma once

#include <vector>

#include "pal/bytes.h"

namespace ksr::sim {

struct Wiring {
    struct Element {
        int column;  // the chip's number for it
        int pixel;   // its place along the main row, in steps of 50 um
    };
    struct Row {
        uint32_t arrayId;
        int polarity;                   // 1: the signal follows the picture's grey; -1: it is inverted
        std::vector<Element> elements;  // in the order read
    };

    Row main;
    Row auxiliary;
    bool pelmo;         // described by a sequence program; otherwise by a table in the register block
    bool differential;  // the signal passes a high-pass on its way out
    bool mirrored;      // mounted so that pixel 0 is on the right
};

// Throws std::invalid_argument for a flex id that no sensor has.
Wiring wiringOf(uint32_t flexId);

Bytes sorvixRegisterBlock(const Wiring& wiring, uint32_t bitDepth);
Bytes pelmoSequenceProgram(const Wiring& wiring);  // a whole number of words

}  // namespace ksr::sim
