// Boot: the transport is installed once, before anything else runs; until the pages arrive, the
// window shows the product and the build the core reports.
import { installTransport } from './bridge/transport';

interface SystemInfo {
  build?: { version?: string };
}

const core = installTransport();
const root = document.getElementById('app');
if (root) {
  const name = document.createElement('h1');
  name.textContent = 'Varnholt Dravo';
  const build = document.createElement('p');
  build.className = 'build';
  root.replaceChildren(name, build);
  core
    .call('SystemService', 'Info')
    .then((info) => {
      build.textContent = (info as SystemInfo | null)?.build?.version ?? '';
    })
    .catch(() => {});
}
