// What the load benchmarks of the real program share: wrk against a URL, a process's memory and
// CPU time from /proc, and nginx on loopback as the peer or the origin.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { freePort } from '../tests/support.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const loadAverage = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');
export const mb = (v) => `${v.toFixed(0)} MB`;

// wrk's latency ("812.00us", "1.57ms", "2.01s") in milliseconds.
export function millis(text) {
  const [, v, unit] = /^([0-9.]+)(us|ms|s)$/.exec(text) ?? [null, 'NaN', 'ms'];
  return Number(v) * { us: 0.001, ms: 1, s: 1000 }[unit];
}

// Runs wrk with 4 threads on `connections`; calls `during` every 250 ms while it runs. `script`:
// a Lua script's path, then its arguments.
export async function wrk(url, seconds, { connections = 64, during = () => {}, script = [] } = {}) {
  const args = ['-t4', `-c${connections}`, `-d${seconds}s`, '--latency', ...(script.length ? ['-s', script[0], url, '--', ...script.slice(1)] : [url])];
  const child = spawn('wrk', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  let done = false;
  exited.then(() => (done = true));
  while (!done) {
    during();
    await Promise.race([sleep(250), exited]);
  }
  const field = (re) => re.exec(out)?.[1];
  return {
    rate: Number(field(/Requests\/sec:\s+([0-9.]+)/)),
    requests: Number(field(/([0-9]+) requests in/)),
    p50: millis(field(/^\s+50%\s+(\S+)/m)),
    p99: millis(field(/^\s+99%\s+(\S+)/m)),
    latency: `p50 ${field(/^\s+50%\s+(\S+)/m)}, p99 ${field(/^\s+99%\s+(\S+)/m)}`,
    errors: /Non-2xx|Socket errors/.test(out) ? out.split('\n').filter((l) => /Non-2xx|Socket errors/.test(l)).join('; ') : '',
  };
}

// Resident and anonymous memory of a process in MB.
export function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
  return { rss: kib('VmRSS') / 1024, anon: kib('RssAnon') / 1024 };
}

// The fields of a process's /proc stat after its name, from its state on.
const statFields = (pid) => fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
const ticksOf = (fields) => Number(fields[11]) + Number(fields[12]);

// User and system time of a process in clock ticks (100 a second on Linux).
export function cpuTicks(pid) {
  return ticksOf(statFields(pid));
}

// The CPU ticks of a process and its children: nginx's master and its workers.
export function familyCpuTicks(pid) {
  let ticks = cpuTicks(pid);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const fields = statFields(entry);
      if (Number(fields[1]) === pid) ticks += ticksOf(fields);
    } catch {
      // The process ended while the list was read.
    }
  }
  return ticks;
}

// nginx with 4 workers answering `body` from memory at `/${name}`; gives its port and process.
export async function startNginx(dir, name, body, type = 'application/json') {
  const port = await freePort();
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(
    path.join(dir, 'nginx.conf'),
    `worker_processes 4;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path ${dir}; proxy_temp_path ${dir}; fastcgi_temp_path ${dir}; uwsgi_temp_path ${dir}; scgi_temp_path ${dir};
  server { listen 127.0.0.1:${port}; location /${name} { default_type ${type}; return 200 '${body}'; } }
}
`,
  );
  const child = spawn('nginx', ['-c', path.join(dir, 'nginx.conf'), '-p', dir, '-g', 'daemon off;'], { stdio: 'ignore' });
  await sleep(500);
  return { port, child };
}
