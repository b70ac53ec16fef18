/* How much sound the two sound paths hold and hand over at a time (in µs), shared by the engine
 * and bench_media, which builds the same pipelines with gst-launch-1.0 to compare them.
 *
 * A call tolerates some tens of ms of added delay on top of the network and the room (one-way
 * mouth-to-ear stays comfortable below about 150 ms), but not gaps. Every period handed over
 * wakes our streaming thread, our pulse thread and the sound server: 10 ms periods cost about a
 * hundred wake-ups a second per thread in each direction, to move silence most of the time.
 *
 * - Microphone (the room's sound played into the feed sink with pulsesink): the sound server
 *   keeps `buffer` queued and asks for more whenever `latency` of it has been played. 100 ms
 *   queued rides out a loaded machine's scheduling delays (a shorter queue underruns and is
 *   heard as crackle); 25 ms requests make four per queue, a quarter of the 10 ms requests' wake-
 *   ups. Larger requests leave too little queued behind them: at 40 ms the server was seen
 *   waking thousands of times a second to refill an almost empty queue.
 * - Speaker (the speaker's monitor recorded with pulsesrc and sent to the room): the server hands
 *   the recording over in fragments of `latency`, and a fragment waits until it is full, so this
 *   is delay the room hears. 20 ms is the usual packet of a voice call (Opus's default frame)
 *   and adds 10 ms to what 10 ms fragments cost; `buffer` is the ring that holds
 *   fragments not yet sent, four of them. */
#ifndef TARNIC_SOUNDTIMES_H
#define TARNIC_SOUNDTIMES_H

enum {
    TARNIC_MIC_BUFFER_US = 100000,
    TARNIC_MIC_LATENCY_US = 25000,
    TARNIC_SPEAKER_BUFFER_US = 80000,
    TARNIC_SPEAKER_LATENCY_US = 20000,
};

#endif
