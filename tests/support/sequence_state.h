#pragma once

#include "sequence_model.h"

#include <QStringList>
#include <random>

// What the parts of one random action sequence share: one generator of its draws, seeded, so
// that its seed replays the whole sequence; its model; and its steps in words, to name in a
// failure. Every draw goes through the generator in the order the steps make them.

using Random = std::mt19937;

// A number below the count, or true with the given probability.
std::size_t pick(Random& random, std::size_t count);
bool chance(Random& random, double probability);
// Bytes that are no picture, from none to 47 of them.
QByteArray someBytes(Random& random);
// Half of the pictures have pixels, so that a picture shown from other bytes shows.
QByteArray pictureContent(Random& random);
// Taken long ago, and between the steps of every clock: a file stamped anew shows.
timespec someTimeLongAgo(Random& random);

struct SequenceState {
    SequenceState(unsigned seed, std::vector<Place>& places) : random(seed) {
        model.places = &places;
    }

    void log(const std::string& line) { steps << QString::fromStdString(line); }
    // A new file with these bytes and mode, modified long ago.
    Picture newPicture(const QByteArray& bytes, mode_t mode) {
        return {model.nextId++, bytes, mode, 0, someTimeLongAgo(random), 0};
    }

    Random random;
    Model model;
    QStringList steps;
};
