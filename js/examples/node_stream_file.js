// Pitch of raw PCM from standard input, printed as each frame is final:
//   ffmpeg -i song.mp3 -f s16le -ac 1 -ar 44100 - | node node_stream_file.js 44100
import {createAnalysisStream} from "../node_stream.js";
import {noteWithCents} from "../node.js";

const sampleRate = Number(process.argv[2] || 44100);
process.stdin.pipe(createAnalysisStream(sampleRate, {channels: 1})).on("data", (frames) => {
  for (let k = 0; k < frames.frameCount; k++) {
    if (frames.voiced[k]) console.log(frames.times[k].toFixed(2), noteWithCents(frames.cents[k]), frames.frequency[k].toFixed(2));
  }
});
