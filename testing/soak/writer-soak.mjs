#!/usr/bin/env node
// Writer soak: archives of generated inputs through every writer setting of
// the three formats, each extracted by the three independent readers (the
// oracle) and by our own reader, byte for byte. Runs for as long as it is
// asked; every failure is kept as a reproducer.
//
//   node testing/soak/writer-soak.mjs --bin build/bin [--hours H | --rounds N]
//       [--seed S] [--out DIR] [--jobs N] [--max-mb MB] [--programs DIR,DIR...]
//
// --bin       where rarfmt and its plug-in are (default build/bin)
// --hours     run until this much time has passed (default 1); --rounds stops
//             after N rounds instead (the CI slice)
// --seed      the generator's seed (default: the time); a round is the same
//             input and setting for the same seed, round and machine
// --out       results (default /tmp/rarfmt-soak-SEED): soak.tsv, one line a
//             round; summary.txt; failures/ROUND/ with the input, the archive,
//             the command and the readers' verdicts
// --jobs      rounds at a time (default 4)
// --max-mb    largest generated input (default 40)
// --programs  directories searched for machine code (default /usr/bin,
//             /usr/sbin, /usr/lib, /usr/libexec, the oracle's modules); with
//             clang, objects of six more architectures are compiled too
// --only      a regular expression: only the settings whose name (as in
//             soak.tsv, e.g. "-f 4 -m1 -s") it matches
//
// RAR_ORACLE_MODULES names the oracle's node_modules (see testing/oracle).
import fs from 'fs';
import os from 'os';
import path from 'path';
import { spawn, spawnSync } from 'child_process';

const here = path.dirname(new URL(import.meta.url).pathname);
const oracleScript = path.join(here, '..', 'oracle', 'rar-oracle.mjs');

function parseArgs(argv) {
  const opt = {};
  for (let i = 0; i < argv.length; i++) {
    if (!argv[i].startsWith('--')) throw new Error(`unexpected argument ${argv[i]}`);
    opt[argv[i].slice(2)] = argv[i + 1] !== undefined && !argv[i + 1].startsWith('--') ? argv[++i] : '1';
  }
  return opt;
}
const opt = parseArgs(process.argv.slice(2));
const bin = path.resolve(opt.bin || 'build/bin');
const rarfmt = path.join(bin, 'rarfmt');
const seed = Number(opt.seed || Date.now() % 1000000);
const outDir = path.resolve(opt.out || path.join(os.tmpdir(), `rarfmt-soak-${seed}`));
const jobs = Number(opt.jobs || 4);
const maxBytes = Number(opt['max-mb'] || 40) * 1024 * 1024;
const rounds = opt.rounds ? Number(opt.rounds) : Infinity;
const deadline = opt.rounds ? Infinity : Date.now() + Number(opt.hours || 1) * 3600e3;
const modules = process.env.RAR_ORACLE_MODULES || path.join(here, '..', 'oracle', 'node_modules');
if (!fs.existsSync(rarfmt)) throw new Error(`no ${rarfmt}: build first, or name the directory with --bin`);

// ---------------------------------------------------------------------------
// A small seeded generator (xorshift32), one per round.
function rng(s) {
  let x = (s >>> 0) || 0x9E3779B9;
  const next = () => { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; return x; };
  const r = { u32: next, below: n => Math.floor(next() / 4294967296 * n), pick: a => a[r.below(a.length)] };
  return r;
}

// ---------------------------------------------------------------------------
// Every writer setting: RAR 2.0 data at every dictionary and type, solid or
// not, with and without a password, multimedia where it applies; RAR 1.5 at
// every type; RAR 5 archives.
const settings = [];
for (const d of [64, 128, 256, 512, 1024])
  for (let m = 0; m <= 4; m++)
    for (const solid of [false, true])
      for (const pw of [false, true]) {
        settings.push({ f: 5, d, m, solid, pw, mm: false });
        if (m === 4 && d === 1024) settings.push({ f: 5, d, m, solid, pw, mm: true });
      }
for (let m = 0; m <= 4; m++)
  for (const solid of [false, true])
    for (const pw of [false, true]) settings.push({ f: 4, d: 64, m, solid, pw, mm: false });
// RAR 5: every level at a small, a middle and the default window; storing;
// a window far larger than any input; encrypted.
for (const solid of [false, true]) {
  for (const d of [128, 4096, 32768])
    for (let m = 1; m <= 5; m++) settings.push({ f: 6, d, m, solid, pw: false, mm: false });
  settings.push({ f: 6, d: 32768, m: 0, solid, pw: false, mm: false });
  settings.push({ f: 6, d: 262144, m: 3, solid, pw: false, mm: false });
  // AES-256: compressed at each window, and stored.
  for (const d of [128, 4096, 32768]) settings.push({ f: 6, d, m: 3, solid, pw: true, mm: false });
  settings.push({ f: 6, d: 32768, m: 0, solid, pw: true, mm: false });
}
const password = 'soak pass';
if (opt.only) {
  const keep = settings.filter(s => new RegExp(opt.only).test(settingName(s)));
  if (!keep.length) throw new Error(`no setting matches ${opt.only}`);
  settings.splice(0, settings.length, ...keep);
}
function settingName(s) {
  return (s.f === 4 ? '-f 4' : s.f === 6 ? `-f rar5 -d ${s.d}` : `-d ${s.d}`) + ` -m${s.m}` + (s.solid ? ' -s' : '') + (s.mm ? ' -M' : '') + (s.pw ? ' -P' : '');
}
function settingArgs(s) {
  const a = ['-f', s.f === 6 ? 'rar5' : String(s.f), '-m', String(s.m)];
  if (s.f !== 4) a.push('-d', String(s.d));
  if (s.solid) a.push('-s');
  if (s.mm) a.push('-M');
  if (s.pw) a.push('-P', password);
  return a;
}

// ---------------------------------------------------------------------------
// Material: machine code by architecture, text, generated shapes.
function machineOf(buf) {
  if (buf.length >= 20 && buf[0] === 0x7F && buf[1] === 0x45 && buf[2] === 0x4C && buf[3] === 0x46) {
    const m = buf[5] === 2 ? buf.readUInt16BE(18) : buf.readUInt16LE(18);
    return { 3: 'i386', 62: 'x86-64', 40: 'arm', 183: 'aarch64', 243: 'riscv', 8: 'mips', 21: 'ppc64', 22: 's390' }[m] || `elf-${m}`;
  }
  if (buf.length >= 2 && buf[0] === 0x4D && buf[1] === 0x5A) return 'pe';
  if (buf.length >= 4 && buf.readUInt32BE(0) === 0x0061736D) return 'wasm';
  if (buf.length >= 8 && buf.toString('latin1', 0, 8) === '!<arch>\n') return 'ar';
  return null;
}

function scan(dirs, keep, limit = 4000) {
  const found = [];
  const stack = [...dirs];
  while (stack.length && found.length < limit) {
    const dir = stack.pop();
    let entries;
    try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { continue; }
    entries.sort((a, b) => (a.name < b.name ? -1 : 1));
    for (const e of entries) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) stack.push(p);
      else if (e.isFile()) {
        const r = keep(p);
        if (r) found.push(r);
      }
    }
  }
  return found;
}

function head(p, n = 64) {
  try {
    const fd = fs.openSync(p, 'r');
    const b = Buffer.alloc(n);
    const got = fs.readSync(fd, b, 0, n, 0);
    fs.closeSync(fd);
    return b.subarray(0, got);
  } catch { return Buffer.alloc(0); }
}

const programDirs = (opt.programs ? opt.programs.split(',') :
  ['/usr/bin', '/usr/sbin', '/usr/lib', '/usr/libexec', modules, bin]).filter(d => fs.existsSync(d));
const programs = scan(programDirs, p => {
  let size; try { size = fs.statSync(p).size; } catch { return null; }
  if (size < 4096 || size > maxBytes) return null;
  const arch = machineOf(head(p));
  return arch ? { path: p, size, arch } : null;
});
// Objects of further architectures, when a cross-compiling clang is here.
const crossDir = path.join(outDir, 'cross');
function buildCross() {
  const sources = scan([path.join(here, '..', '..')], p => (/\.c$/.test(p) && !p.includes('/build') ? p : null), 50);
  const hostInclude = '/usr/include/' + (spawnSync('gcc', ['-dumpmachine']).stdout || '').toString().trim();
  fs.mkdirSync(crossDir, { recursive: true });
  for (const t of ['aarch64-linux-gnu', 'arm-linux-gnueabihf', 'riscv64-linux-gnu', 'powerpc64le-linux-gnu', 's390x-linux-gnu', 'mips-linux-gnu'])
    for (const src of sources) {
      const o = path.join(crossDir, `${path.basename(src, '.c')}-${t}.o`);
      if (spawnSync('clang', [`--target=${t}`, '-O2', '-c', src, `-I${hostInclude}`, '-o', o]).status === 0)
        programs.push({ path: o, size: fs.statSync(o).size, arch: machineOf(head(o)) || t });
    }
}
const textFiles = scan(['/usr/share/common-licenses', '/usr/include', path.join(here, '..', '..')],
  p => (/\.(h|hpp|c|cpp|md|txt|mjs|sh|cmake)$|LICENSE|GPL|copyright/i.test(p) && !p.includes('/build') &&
        !p.includes('node_modules') ? p : null), 3000);

// Up to want bytes from a random place of file p; nothing when the file has
// gone (the tree may change under a run of hours).
function readSlice(p, want, r) {
  try {
    const size = fs.statSync(p).size;
    const n = Math.min(want, size);
    const at = size > n ? r.below(size - n + 1) : 0;
    const b = Buffer.alloc(n);
    const fd = fs.openSync(p, 'r');
    const got = fs.readSync(fd, b, 0, n, at);
    fs.closeSync(fd);
    return b.subarray(0, got);
  } catch {
    return Buffer.alloc(0);
  }
}

// n bytes from slices of the pool's files; random bytes where they run dry.
function fromPool(pool, n, r) {
  const parts = []; let got = 0;
  for (let misses = 0; got < n && pool.length && misses < 20;) {
    const b = readSlice(r.pick(pool), n - got, r);
    if (b.length) { parts.push(b); got += b.length; } else misses++;
  }
  if (got < n) parts.push(randomBytes(n - got, r));
  return Buffer.concat(parts).subarray(0, n);
}

function text(n, r) { return fromPool(textFiles, n, r); }

function program(n, r) { return fromPool(programs.map(p => p.path), n, r); }

function randomBytes(n, r) {
  const b = Buffer.alloc(n);
  let w = 0;
  for (let i = 0; i < n; i++) {
    if ((i & 3) === 0) w = r.u32();
    b[i] = w & 0xFF;
    w >>>= 8;
  }
  return b;
}

function runs(n, r) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n;) {
    const len = 1 + r.below(r.below(2) ? 16 : 5000), v = r.below(256);
    b.fill(v, i, Math.min(n, i + len)); i += len;
  }
  return b;
}

// Sampled sound: a WAV of 8-bit or 16-bit, mono or stereo, tones with noise
// and silences.
function sound(n, r) {
  const layout = r.pick([[1, 1], [1, 2], [2, 2]]);  // channels, bytes a sample
  const [ch, bps] = layout;
  const frames = Math.max(1, Math.floor((n - 44) / (ch * bps)));
  const data = Buffer.alloc(frames * ch * bps);
  let f1 = 100 + r.below(2000), f2 = 100 + r.below(3000), noise = r.below(3) * 200;
  for (let i = 0, o = 0; i < frames; i++) {
    if (i % 20000 === 0) { f1 = 100 + r.below(2000); f2 = 100 + r.below(3000); noise = r.below(3) * 200; }
    const silent = (Math.floor(i / 20000) % 5) === 4;
    for (let c = 0; c < ch; c++) {
      let v = silent ? 0 : 8000 * Math.sin(2 * Math.PI * (c ? f2 : f1) * i / 44100) + (noise ? (r.below(noise) - noise / 2) : 0);
      if (bps === 1) { data[o++] = Math.max(0, Math.min(255, 128 + Math.round(v / 64))); }
      else { data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(v))), o); o += 2; }
    }
  }
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVEfmt ', 8); h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); h.writeUInt16LE(ch, 22); h.writeUInt32LE(44100, 24); h.writeUInt32LE(44100 * ch * bps, 28);
  h.writeUInt16LE(ch * bps, 32); h.writeUInt16LE(8 * bps, 34); h.write('data', 36); h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

function mixture(n, r) {
  const parts = []; let got = 0;
  while (got < n) {
    const k = Math.min(n - got, 1 + r.below(r.below(2) ? 4096 : 200000));
    parts.push(r.pick([text, program, randomBytes, runs, sound])(k, r)); got += k;
  }
  return Buffer.concat(parts).subarray(0, n);
}

const edgeSizes = [0, 1, 2, 3, 4, 5, 255, 256, 257, 4095, 4096, 32767, 32768, 65535, 65536, 65537,
  131071, 131072, 131073, 1048575, 1048576, 1048577, 2097152];
// Sizes from 0 to maxBytes, spread evenly over the powers of two.
function size(r) {
  if (r.below(8) === 0) return r.pick(edgeSizes);
  return Math.floor(Math.exp(Math.log(maxBytes) * (r.u32() / 4294967296)));
}

const shapes = {
  program: (r) => [['program.bin', program(size(r), r)]],
  // A whole program, every other time one of 1 MB or more.
  whole: (r) => {
    const large = programs.filter(p => p.size >= 1 << 20);
    const p = r.pick(large.length && r.below(2) ? large : programs);
    const data = p ? readSlice(p.path, p.size, r) : Buffer.alloc(0);
    return data.length ? [[path.basename(p.path) + '.' + p.arch, data]] : [['runs.bin', runs(size(r), r)]];
  },
  text: (r) => [['text.txt', text(size(r), r)]],
  sound: (r) => [['sound.wav', sound(Math.max(45, size(r)), r)]],
  runs: (r) => [['runs.bin', runs(size(r), r)]],
  random: (r) => [['random.bin', randomBytes(Math.min(size(r), 8 << 20), r)]],
  mixture: (r) => [['mixture.bin', mixture(size(r), r)]],
  // Many small files: a stream end in every one of them.
  small: (r) => {
    const count = 20 + r.below(1500), out = [];
    for (let i = 0; i < count; i++) {
      const n = 1024 + r.below(3 * 1024);
      out.push([`f${String(i).padStart(4, '0')}.${r.pick(['bin', 'txt', 'dat', 'c'])}`, r.pick([text, program, runs, mixture, randomBytes])(n, r)]);
    }
    return out;
  },
  tree: (r) => {
    const out = [];
    for (let i = 0; i < 2 + r.below(30); i++) {
      const kind = r.pick(['program', 'text', 'sound', 'runs', 'mixture', 'random']);
      const files = shapes[kind](r);
      for (const [name, data] of files) out.push([`d${i % 4}/${i}-${name}`, data.subarray(0, Math.min(data.length, maxBytes / 8))]);
    }
    return out;
  },
};
const shapeNames = Object.keys(shapes);

// ---------------------------------------------------------------------------
function run(cmd, args, env) {
  return new Promise(resolve => {
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', d => { if (output.length < 20000) output += d; });
    child.stderr.on('data', d => { if (output.length < 20000) output += d; });
    child.on('close', code => resolve({ code, output }));
  });
}

function sameTree(want, got) {
  const list = (d, base = d, out = new Map()) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) list(p, base, out); else out.set(path.relative(base, p), p);
    }
    return out;
  };
  const a = list(want), b = list(got);
  if (a.size !== b.size) return `ours extracted ${b.size} files of ${a.size}`;
  for (const [rel, p] of a) {
    if (!b.has(rel)) return `ours lost ${rel}`;
    if (!fs.readFileSync(p).equals(fs.readFileSync(b.get(rel)))) return `ours differs in ${rel}`;
  }
  return null;
}

const tsv = [];
const counts = { rounds: 0, failures: 0, bytes: 0, files: 0, seconds: 0, soakErrors: 0 };
const bySetting = new Map(), byShape = new Map();

async function round(k, order) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'soak-'));
  try {
    await roundIn(dir, k, order);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function roundIn(dir, k, order) {
  const r = rng(seed * 1000003 + k * 7919 + 1);
  const setting = settings[order[k % settings.length]];
  const shape = shapeNames[k % shapeNames.length];
  const input = path.join(dir, 'in');
  fs.mkdirSync(input);
  let files = shapes[shape](r), bytes = 0;
  for (const [name, data] of files) {
    fs.mkdirSync(path.dirname(path.join(input, name)), { recursive: true });
    fs.writeFileSync(path.join(input, name), data);
    bytes += data.length;
  }
  const archive = path.join(dir, 'a.rar');
  const started = Date.now();
  const add = ['a', '-q', ...settingArgs(setting), '-C', input, archive, '.'];
  const verdicts = [];
  let failed = null;
  const written = await run(rarfmt, add);
  if (written.code !== 0) failed = `rarfmt a exited ${written.code}: ${written.output}`;
  if (!failed) {
    const args = [oracleScript, 'verify', archive, input];
    if (setting.pw) args.push('--password', password);
    if (setting.pw && setting.f === 4) args.push('--engines', 'unrar,unar');  // 7z reads no RAR 1.5 cipher
    const v = await run('node', args, { RAR_ORACLE_MODULES: modules });
    verdicts.push(v.output);
    if (v.code !== 0) failed = 'an independent reader failed';
    const ours = path.join(dir, 'ours');
    const x = await run(rarfmt, ['x', archive, '-o', ours, '-y', ...(setting.pw ? ['-P', password] : [])]);
    verdicts.push(x.output);
    if (x.code !== 0) failed = failed || `rarfmt x exited ${x.code}`;
    else {
      fs.mkdirSync(ours, { recursive: true });
      const d = sameTree(input, ours);
      if (d) failed = failed || d;
    }
  }
  const seconds = (Date.now() - started) / 1000;
  const archiveBytes = fs.existsSync(archive) ? fs.statSync(archive).size : 0;
  if (failed) {
    const keep = path.join(outDir, 'failures', `${k}`);
    fs.mkdirSync(keep, { recursive: true });
    fs.cpSync(input, path.join(keep, 'in'), { recursive: true });
    if (archiveBytes) fs.copyFileSync(archive, path.join(keep, 'a.rar'));
    fs.writeFileSync(path.join(keep, 'README.txt'),
      `seed ${seed} round ${k} shape ${shape} setting ${settingName(setting)}\n${failed}\n\n` +
      `rarfmt ${add.map(a => JSON.stringify(a)).join(' ')}\n\n${verdicts.join('\n')}\n`);
    counts.failures++;
  }
  counts.rounds++; counts.bytes += bytes; counts.files += files.length; counts.seconds += seconds;
  const name = settingName(setting);
  bySetting.set(name, (bySetting.get(name) || 0) + 1);
  byShape.set(shape, (byShape.get(shape) || 0) + 1);
  const line = [k, shape, files.length, bytes, name, archiveBytes, failed ? 'FAIL ' + failed.split('\n')[0] : 'ok', seconds.toFixed(2)].join('\t');
  tsv.push(line);
  fs.appendFileSync(path.join(outDir, 'soak.tsv'), line + '\n');
  if (failed) console.log(`round ${k}: ${shape} ${name}: ${failed.split('\n')[0]} (kept in ${path.join(outDir, 'failures', String(k))})`);
}

function summary(startedAt) {
  const hours = (Date.now() - startedAt) / 3600e3;
  const arch = [...new Set(programs.map(p => p.arch))].sort().join(', ');
  const text = [
    `seed ${seed}; ${hours.toFixed(2)} hours; ${counts.rounds} rounds, ${counts.failures} failures` +
      (counts.soakErrors ? `, ${counts.soakErrors} rounds lost to faults of the soak` : ''),
    `inputs: ${counts.files} files, ${(counts.bytes / 1048576).toFixed(1)} MB; machine code of ${programs.length} files (${arch})`,
    `settings met: ${bySetting.size} of ${settings.length}; shapes: ${[...byShape].map(([s, n]) => `${s} ${n}`).join(', ')}`,
  ].join('\n');
  fs.writeFileSync(path.join(outDir, 'summary.txt'), text + '\n');
  return text;
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  if (!opt['no-cross'] && spawnSync('clang', ['--version']).status === 0) buildCross();
  const startedAt = Date.now();
  // Every setting once in each pass over the list, in the seed's order.
  const order = settings.map((_, i) => i);
  const r = rng(seed);
  for (let i = order.length - 1; i > 0; i--) { const j = r.below(i + 1); [order[i], order[j]] = [order[j], order[i]]; }
  let next = 0, stop = false;
  process.on('SIGINT', () => { stop = true; });
  process.on('SIGTERM', () => { stop = true; });
  const worker = async () => {
    while (!stop && next < rounds && Date.now() < deadline) {
      const k = next++;
      try {
        await round(k, order);
      } catch (e) {
        // A fault of the soak itself, not of the writer: said, and the run goes on.
        counts.soakErrors++;
        console.log(`round ${k}: the soak failed: ${e.stack || e}`);
      }
    }
  };
  await Promise.all(Array.from({ length: jobs }, worker));
  console.log(summary(startedAt));
  process.exit(counts.failures || counts.soakErrors ? 1 : 0);
}
main();
