// The proxy's run state, network access and root certificate, shared by the shell (the traffic
// dot) and the settings page.

import { defineStore } from 'pinia';
import { ref } from 'vue';

import { BridgeError, failureOf } from '../bridge/errors';
import {
  proxyClient,
  toProxyState as checkProxyState,
  type CertificateStateDTO as CertificateState,
  type ProxyStateDTO as ProxyState,
} from '../bridge/clients/proxy';
import { on } from '../bridge/events';

export const useProxyStore = defineStore('proxy', () => {
  const state = ref<ProxyState | null>(null);
  const certificate = ref<CertificateState | null>(null);
  const certificateBusy = ref(false);
  const certificateError = ref('');
  const networkBusy = ref(false);
  const networkError = ref('');
  let loads = 0;
  let certificateLoads = 0;

  function take(next: ProxyState) {
    ++loads;
    state.value = next;
  }

  async function refresh() {
    const started = ++loads;
    try {
      const next = await proxyClient.state();
      if (started === loads) state.value = next;
    } catch {
      // A background refresh keeps what was known.
    }
  }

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

  async function loadCertificate() {
    const started = ++certificateLoads;
    try {
      const next = await proxyClient.certificate();
      if (started === certificateLoads) certificate.value = next;
    } catch (reason) {
      if (started !== certificateLoads) return;
      certificate.value = null;
      if (!(reason instanceof BridgeError && reason.unavailable)) certificateError.value = failureOf(reason).message;
    }
  }

  async function changeCertificate(install: boolean) {
    if (certificateBusy.value) return;
    certificateBusy.value = true;
    certificateError.value = '';
    const started = ++certificateLoads;
    try {
      const next = install ? await proxyClient.installCertificate() : await proxyClient.uninstallCertificate();
      if (started === certificateLoads) certificate.value = next;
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
    state, certificate, certificateBusy, certificateError, networkBusy, networkError,
    refresh, setNetworkAccess, loadCertificate, changeCertificate, subscribe,
  };
});
