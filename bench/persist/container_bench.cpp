// Timing harness: packing and unpacking a 20 MB keyed block container, next to plain zlib
// compress2/inflate of the same bytes in the same run. Packing should cost at most 1.1x the
// bare compress2; unpacking (libdeflate in one call, then the split into blocks) should take at
// most half of zlib's inflate. Bare libdeflate and igzip on the same stream show the floor
// unpacking can reach with each.
//
// Usage: persist_container_bench [megabytes] [repetitions]

#include <isa-l/igzip_lib.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "common/block_container.h"
#include "common/inflate.h"

namespace {

using scenara::BlockContainer;
using scenara::Bytes;

// Blocks that resemble a scene package: vertex data (compressible floats), images that are
// already compressed (noise) and text-like records.
BlockContainer MakeContainer(std::size_t totalBytes) {
    BlockContainer c;
    std::mt19937 rng(7);
    const std::size_t blockSize = 64 * 1024;
    std::size_t made = 0;
    for (std::int32_t key = 0; made < totalBytes; ++key) {
        Bytes b(blockSize);
        switch (key % 3) {
            case 0:
                for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
                    const float f = std::sin(static_cast<float>(i + key) * 0.001f) * 10.0f;
                    scenara::EncodeU32(&b[i], scenara::FloatBits(f));
                }
                break;
            case 1:
                for (auto& x : b) x = static_cast<std::uint8_t>(rng());
                break;
            default:
                for (std::size_t i = 0; i < b.size(); ++i)
                    b[i] = static_cast<std::uint8_t>("Camera Light Position Scale "[i % 28] +
                                                     (rng() % 4 == 0 ? 1 : 0));
                break;
        }
        c.SetBlock(1000 + key, b);
        made += b.size();
    }
    return c;
}

// CPU time of the calling thread: other processes on the shared machine do not count.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <typename F>
double Seconds(F&& f) {
    const double t0 = ThreadSeconds();
    f();
    return ThreadSeconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
    const BlockContainer source = MakeContainer(megabytes * 1024 * 1024);

    // Baseline input: the same bytes the container compresses (flattened form + padding).
    Bytes flat = source.Serialize();
    const std::size_t flatSize = flat.size();
    flat.resize(flatSize + scenara::kPackPadding, 0);
    // What a reader allocates for the output, as the container's C field gives it.
    const auto room = static_cast<std::size_t>(flatSize * 1.1 + 16);

    // The machine is shared: times are thread CPU time, the container and the bare zlib calls
    // alternate within each repetition, and the best time of each is kept.
    Bytes packed;
    Bytes stream;
    bool unpackOk = true;
    double pack = 1e30, compress = 1e30, unpack = 1e30, inflateTime = 1e30, igzip = 1e30,
           whole = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
        pack = std::min(pack, Seconds([&] { packed = source.Pack(); }));
        compress = std::min(compress, Seconds([&] {
                                uLongf len = compressBound(flat.size());
                                stream.assign(len, 0);
                                compress2(stream.data(), &len, flat.data(), flat.size(),
                                          Z_DEFAULT_COMPRESSION);
                                stream.resize(len);
                            }));
        unpack = std::min(unpack, Seconds([&] {
                              BlockContainer c;
                              unpackOk = c.Unpack(packed).ok() && unpackOk;
                          }));
        inflateTime = std::min(inflateTime, Seconds([&] {
                                   auto out = std::make_unique_for_overwrite<std::uint8_t[]>(room);
                                   uLongf outLen = room;
                                   uLong inLen = stream.size();
                                   uncompress2(out.get(), &outLen, stream.data(), &inLen);
                               }));
        igzip = std::min(igzip, Seconds([&] {
                             auto out = std::make_unique_for_overwrite<std::uint8_t[]>(room);
                             inflate_state state;
                             isal_inflate_init(&state);
                             state.crc_flag = ISAL_ZLIB;
                             state.next_in = stream.data();
                             state.avail_in = static_cast<std::uint32_t>(stream.size());
                             state.next_out = out.get();
                             state.avail_out = static_cast<std::uint32_t>(room);
                             isal_inflate_stateless(&state);
                         }));
        whole = std::min(whole, Seconds([&] {
                             auto out = std::make_unique_for_overwrite<std::uint8_t[]>(room);
                             scenara::InflateWhole(scenara::InflateStream::Wrapper::kZlib, stream,
                                                   out.get(), room);
                         }));
    }

    std::printf("container: %zu bytes flattened, %zu packed, %d entries\n", flatSize, packed.size(),
                source.CountInUse());
    std::printf("pack      %8.1f ms   compress2 %8.1f ms   ratio %.3f\n", pack * 1e3,
                compress * 1e3, pack / compress);
    std::printf("unpack    %8.1f ms   inflate   %8.1f ms   ratio %.3f (target <= 0.5)\n",
                unpack * 1e3, inflateTime * 1e3, unpack / inflateTime);
    std::printf(
        "bare libdeflate inflate of the same stream %.1f ms: ratio %.3f to zlib's inflate\n",
        whole * 1e3, whole / inflateTime);
    std::printf("bare igzip inflate of the same stream %.1f ms: ratio %.3f to zlib's inflate\n",
                igzip * 1e3, igzip / inflateTime);
    if (!unpackOk) {
        std::printf("unpack FAILED\n");
        return 1;
    }
    return 0;
}
