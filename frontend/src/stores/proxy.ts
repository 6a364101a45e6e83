// The proxy's run state, network access and root certificate: the one copy the shell (the
// traffic dot), the traffic page and the settings page all read.

import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import { BridgeError, failureOf, type Failure } from '../bridge/errors';
import {
  proxyClient,
  STOPPED,
  toProxyState as checkProxyState,
  type CertificateStateDTO as CertificateState,
  type ProxyStateDTO as ProxyState,
} from '../bridge/clients/proxy';
import { on } from '../bridge/events';
import { latest } from '../ruvel/latest';

export const useProxyStore = defineStore('proxy', () => {
  const state = ref<ProxyState | null>(null);
  /** The state, or a stopped proxy until the first answer. */
  const current = computed(() => state.value ?? STOPPED);
  const certificate = ref<CertificateState | null>(null);
  // The first read of the certificate has answered: until then a page holds what its banner
  // would push down.
  const certificateRead = ref(false);
  const certificateBusy = ref(false);
  const certificateError = ref('');
  const networkBusy = ref(false);
  const networkError = ref('');
  const loads = latest();
  const certificateLoads = latest();

  function take(next: ProxyState) {
    loads.drop();
    state.value = next;
  }

  async function refresh() {
    const started = loads();
    try {
      const next = await proxyClient.state();
      if (started()) state.value = next;
    } catch {
      // A background refresh keeps what was known.
    }
  }

  /** Starts or stops the proxy; a failure is the caller's to show. */
  const start = async () => take(await proxyClient.start());
  const stop = async () => take(await proxyClient.stop());

  async function setNetworkAccess(enabled: boolean) {
    if (networkBusy.value) return;
    networkBusy.value = true;
    networkError.value = '';
    try {
      take(await proxyClient.setNetworkAccess(enabled));
    } catch (reason) {
      networkError.value = failureOf(reason).message;
      void refresh();
    } finally {
      networkBusy.value = false;
    }
  }

  /** Reads the certificate's state; the failure, if any, is returned as well as kept. */
  async function loadCertificate(): Promise<Failure | null> {
    const started = certificateLoads();
    try {
      const next = await proxyClient.certificate();
      if (started()) certificate.value = next;
      return null;
    } catch (reason) {
      if (!started()) return null;
      certificate.value = null;
      if (reason instanceof BridgeError && reason.unavailable) return null;
      const failure = failureOf(reason);
      certificateError.value = failure.message;
      return failure;
    } finally {
      if (started()) certificateRead.value = true;
    }
  }

  async function changeCertificate(install: boolean) {
    if (certificateBusy.value) return;
    certificateBusy.value = true;
    certificateError.value = '';
    const started = certificateLoads();
    try {
      const next = install ? await proxyClient.installCertificate() : await proxyClient.uninstallCertificate();
      if (started()) certificate.value = next;
    } catch (reason) {
      // The user declining the system's prompt is no failure.
      const failure = failureOf(reason);
      if (failure.code !== 'certificate-installation-canceled') certificateError.value = failure.message;
    } finally {
      certificateBusy.value = false;
    }
  }

  function subscribe(): () => void {
    return on('proxy:state-changed', (data) => {
      if (data && typeof data === 'object') take(checkProxyState(data));
    });
  }

  return {
    state, current, certificate, certificateRead, certificateBusy, certificateError, networkBusy, networkError,
    take, refresh, start, stop, setNetworkAccess, loadCertificate, changeCertificate, subscribe,
  };
});
