#pragma once

class StandinServer;

// The speech WebSocket "/ws/audio": checks the configuration frame, records the audio it receives
// and answers from a scripted scenario.
//
// POST /__control/audio with a JSON object sets the scenario (every member optional):
//   "transcript": text of the final answer (default "Hello from the stand-in.")
//   "interim": [texts] sent as "interim_result" events after the first audio frame
//   "finalizeReply": "finalize_result" (default), "speech_final" or "none" (never answer Finalize)
//   "finalizeDelayMs": answer Finalize this much later
//   "speechFinalAfterFrames": N: send a "speech_final" with the transcript when frame N arrives
//   "errorAfterFrames": N: send an "error" event when frame N arrives ("errorCode", "errorMessage")
//   "closeAfterFrames": N: close with 1011 when frame N of a connection arrives, for the first
//                       "closeConnections" connections (default 1)
//   "refuse": true: drop every new connection at once
//   "sendOnConnect": [texts] sent verbatim right after a valid configuration frame
// {"send": text} pushes one text frame to every open connection now; {"reset": true} forgets all.
// GET /__state/audio: {"connections": [{"config", "configValid", "configError", "frames": [sizes],
//   "arrivals": [steady-clock ns per frame], "pcm": base64, "texts": [...], "finalizes", "audioBeforeConfig", "open"}],
//   "refused": n}
void registerAudioEndpoints(StandinServer& server);
