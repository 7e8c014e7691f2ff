# Sourced by the tool tests.
# What ffmpeg reports at level "error" and above when it decodes a video;
# more arguments go before the output (-frames:v N decodes the first N).
# The encoder keeps the file's own time base: from a few large frames ffmpeg
# may guess a standard rate near the real one (120 for 125 fps) and then
# reports timestamps that collide, though every frame decodes.
decode_errors() { ffmpeg -nostdin -v error -i "$1" -enc_time_base -1 "${@:2}" -f null - 2>&1; }
