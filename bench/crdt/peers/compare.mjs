// Prints our benchmark figures beside the peers' from the same run, with ratios.
//   node compare.mjs <google-benchmark.json> <peers.jsonl> <our-memory.jsonl>
import { readFileSync } from 'node:fs';

const ours = JSON.parse(readFileSync(process.argv[2], 'utf8')).benchmarks;
const jsonl = (path) => readFileSync(path, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const peers = jsonl(process.argv[3]);
const memory = process.argv[4] ? jsonl(process.argv[4]) : [];
const ms = (b) => b.real_time * ({ ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit]);
const find = (prefix) => ours.find((b) => b.name.startsWith(prefix));
const f = (x, d = 1) => (x === undefined ? '-' : x.toFixed(d));

const rows = [];
for (const trace of ['automerge-paper', 'seph-blog1']) {
    for (const [mode, ourMode] of [['each', 'commit_each'], ['once', 'commit_once']]) {
        const replay = find(`replay/${trace}/${ourMode}`);
        const load = find(`load/${trace}/${ourMode}`);
        const loadEdit = find(`load_and_edit/${trace}/${ourMode}`);
        const loadHistory = find(`load_and_history/${trace}/${ourMode}`);
        if (!replay || !load) continue;
        const group = peers.filter((p) => p.trace === trace);
        const same = group.filter((p) => p.mode === mode);
        const yjs = same.find((p) => p.lib === 'yjs');
        const smallest = Math.min(...group.map((p) => p.save_bytes));
        const fastestLoad = Math.min(...group.map((p) => p.load_ms));
        rows.push(`\n${trace}, one commit ${mode === 'each' ? 'per patch' : 'for all patches'}:`);
        rows.push(`  replay   ours ${f(ms(replay))} ms` + same.map((p) => `   ${p.lib} ${f(p.replay_ms)} ms (${f(p.replay_ms / ms(replay))}x)`).join(''));
        rows.push(`  save     ours ${replay.save_bytes} B` + group.filter((p) => p.mode === mode || p.lib !== 'yjs').map((p) => `   ${p.lib}/${p.mode} ${p.save_bytes} B (${f(p.save_bytes / replay.save_bytes, 2)}x)`).join('') + `   smallest peer ${smallest} B: ${replay.save_bytes <= smallest ? 'ok' : 'LARGER'}`);
        // Both sides: the fastest of five loads in the same process.
        const loadMs = load.min_ms ?? ms(load);
        rows.push(`  load     ours ${f(loadMs, 2)} ms (mean ${f(ms(load), 2)})` + group.filter((p) => p.mode === mode || p.lib !== 'yjs').map((p) => `   ${p.lib}/${p.mode} ${f(p.load_ms, 2)} ms (${f(p.load_ms / loadMs)}x)`).join('') + `   fastest peer ${f(fastestLoad, 2)} ms: ${loadMs <= fastestLoad ? 'ok' : 'SLOWER'}`);
        if (loadEdit) rows.push(`  load + get_heads + a keystroke committed: ours ${f(ms(loadEdit), 2)} ms (mean)`);
        if (loadHistory) rows.push(`  load + reading the whole history (get_changes of everything, once per load): ours ${f(ms(loadHistory), 2)} ms (mean)`);
        const mem = memory.find((m) => m.trace === trace && m.mode === mode);
        rows.push(`  memory   peak RSS growth during the replay, fresh process each: ours ${f(mem?.peak_rss_mb)} MB` +
            same.map((p) => `   ${p.lib} ${f(p.peak_rss_mb)} MB (${f(p.peak_rss_mb / mem?.peak_rss_mb, 2)}x)`).join('') +
            (yjs && mem ? `   Yjs's or less: ${mem.peak_rss_mb <= yjs.peak_rss_mb ? 'ok' : 'HIGHER'}` : ''));
        rows.push(`           held after the replay (heap after GC): ours ${f(mem?.held_mb)} MB` + same.map((p) => `   ${p.lib} ${f(p.held_mb)} MB`).join(''));
        if (yjs) rows.push(`  target   replay >= 5x faster than Yjs: ${yjs.replay_ms / ms(replay) >= 5 ? 'ok' : 'MISSED'}`);
    }
}
const other = ours.filter((b) => !/^(replay|load|load_and_edit|load_and_history)\//.test(b.name));
rows.push('\nDocument operations (ours):');
for (const b of other) rows.push(`  ${b.name.padEnd(40)} ${f(ms(b), 2)} ms` + (b.items_per_second ? `  ${f(b.items_per_second / 1e6, 2)} M items/s` : ''));
const versions = [...new Set(peers.map((p) => `${p.lib} ${p.version}`))].join(', ');
console.log(`Peers: ${versions} (Node ${process.version}); times are wall-clock, same machine, same run; loads are the fastest of five on both sides.`);
console.log(rows.join('\n'));
