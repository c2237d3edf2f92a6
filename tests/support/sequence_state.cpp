/*
 * Draws every random value of a sequence from its one seeded generator, so the same seed gives the
 * same counts, bytes, pictures and times in the same order, and a failing sequence can be replayed
 * from its seed alone.
 */
#include "sequence_state.h"

#include "files.h"

std::size_t pick(Random& random, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

bool chance(Random& random, double probability) {
    return std::bernoulli_distribution(probability)(random);
}

QByteArray someBytes(Random& random) {
    // pick(random, 48) gives a length from 0 to 47, and each byte is then drawn from the full
    // range 0 to 255.
    QByteArray bytes(static_cast<qsizetype>(pick(random, 48)), '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(pick(random, 256));
    }
    return bytes;
}

QByteArray pictureContent(Random& random) {
    if (chance(random, 0.5)) {
        return someBytes(random);
    }
    return pictureBytes("PNG", 2 + static_cast<int>(pick(random, 6)),
                        2 + static_cast<int>(pick(random, 6)),
                        1 + static_cast<int>(pick(random, 250)));
}

timespec someTimeLongAgo(Random& random) {
    // The seconds fall between 1300000000 and 1599999999, and the nanoseconds between 0 and
    // 999999999.
    return {static_cast<time_t>(1300000000 + pick(random, 300000000)),
            static_cast<long>(pick(random, 1000000000))};
}
