#!/usr/bin/env bash
# Makes the player's test media with Debian's ffmpeg into <folder>:
#   pattern.mp4   6 s, 320x240, left half red, right half blue, a 440 Hz tone;
#                 H.264 (one key picture) + AAC, index at the front
#   pattern.webm  the same in VP9 + Opus
#   tone.m4a      3 s of a 440 Hz tone alone, AAC
#   truncated.mp4 pattern.mp4 cut after 60 % of its bytes
#   garbage.mp4   bytes that are no medium at all
#   subtitles.mkv a Matroska file holding only subtitles
# With "bench" also bench-1080p.mp4: 10 s of 1920x1080 at 30 pictures a second,
# H.264 + AAC as a phone records it.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
pattern="color=c=0x2040E0:s=320x240:r=25:d=6,drawbox=x=0:y=0:w=160:h=240:color=0xE02020:t=fill"
tone="sine=frequency=440:sample_rate=48000:duration=6"
ff -f lavfi -i "$pattern" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -g 250 -c:a aac -b:a 64k \
  -movflags +faststart pattern.mp4
ff -f lavfi -i "$pattern" -f lavfi -i "$tone" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k \
  -pix_fmt yuv420p -c:a libopus -b:a 48k pattern.webm
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -c:a aac -b:a 64k tone.m4a
size=$(stat -c %s pattern.mp4)
head -c $((size * 6 / 10)) pattern.mp4 > truncated.mp4
head -c 20000 /dev/urandom > garbage.mp4
printf '1\n00:00:00,000 --> 00:00:02,000\nhello\n' > subtitles.srt
ff -i subtitles.srt subtitles.mkv
rm -f subtitles.srt
if [ "${2:-}" = bench ]; then
  ff -f lavfi -i "testsrc2=s=1920x1080:r=30:d=10" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
    -c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -b:v 8M -c:a aac -b:a 128k bench-1080p.mp4
fi
