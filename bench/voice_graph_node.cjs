// Renders a JSON graph file (as written by `bench_voice_bench --graph FILE`) with
// node-web-audio-api and prints the render's wall time, for comparison with
// `sonorvale-cli graph FILE -o OUT --bench` on the same machine.
// Usage: node bench/voice_graph_node.cjs FILE [--modules DIR]   (DIR holds node_modules)
'use strict';
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
const file = args[0];
const mi = args.indexOf('--modules');
const where = mi >= 0 ? [path.resolve(args[mi + 1])] : [process.cwd()];
const wa = require(require.resolve('node-web-audio-api', { paths: where }));

const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
const rate = doc.sampleRate || 48000;
const ctx = new wa.OfflineAudioContext(doc.channels || 2, Math.ceil((doc.duration || 1) * rate), rate);

const nodes = new Map();
for (const n of doc.nodes || []) {
  const o = n.options || {};
  let node;
  switch (n.type) {
    case 'Gain': node = new wa.GainNode(ctx, o); break;
    case 'Oscillator': node = new wa.OscillatorNode(ctx, o); break;
    case 'BiquadFilter': node = new wa.BiquadFilterNode(ctx, o); break;
    case 'StereoPanner': node = new wa.StereoPannerNode(ctx, o); break;
    case 'DynamicsCompressor': node = new wa.DynamicsCompressorNode(ctx, o); break;
    case 'Analyser': node = new wa.AnalyserNode(ctx, o); break;
    case 'ConstantSource': node = new wa.ConstantSourceNode(ctx, o); break;
    case 'Delay': node = new wa.DelayNode(ctx, o); break;
    default: throw new Error(`node "${n.id}": type ${n.type} is not handled here`);
  }
  nodes.set(n.id, node);
  if (n.start !== undefined) node.start(n.start);
  if (n.stop !== undefined) node.stop(n.stop);
}
for (const c of doc.connections || []) {
  const from = nodes.get(c.from);
  const to = c.to === 'destination' ? ctx.destination : nodes.get(c.to);
  if (c.param) from.connect(to[c.param], c.output || 0);
  else from.connect(to, c.output || 0, c.input || 0);
}
for (const a of doc.automation || []) {
  const p = nodes.get(a.node)[a.param];
  if (a.method === 'value') p.value = a.args[0];
  else p[a.method](...a.args);
}
const t0 = process.hrtime.bigint();
ctx.startRendering().then((buf) => {
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  console.log(JSON.stringify({ renderMs: Math.round(ms * 10) / 10, realtimeFactor: Math.round((buf.duration * 1000 / ms) * 10) / 10 }));
});
