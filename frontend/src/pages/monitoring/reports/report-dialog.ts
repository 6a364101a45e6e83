// The report dialog's state: what the report covers, its plan for the chosen period, the save with
// its progress and the saved pair. One report at a time; the plan is asked again for every
// period, and only the answer to the latest question is kept.

import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';

import {
  monitoringFilesClient,
  normalizeReportProgress,
  type ReportPeriodDTO,
  type ReportPlanDTO,
  type ReportScopeDTO,
  type SavedReportDTO,
} from '../../../bridge/clients/monitoring-files';
import { failureOf } from '../../../bridge/errors';
import { on } from '../../../bridge/events';
import { latest } from '../../../ruvel/latest';
import { NO_PROGRESS, advance, type ReportProgress } from './report-progress';

export interface ReportRequest {
  scope: ReportScopeDTO;
  /** What the report is of, for the dialog's title. */
  name: string;
}

export type ReportPhase = 'plan' | 'saving' | 'saved';

const newId = () => `report-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;

export const useReportDialogStore = defineStore('monitoring-report-dialog', () => {
  const request = shallowRef<ReportRequest | null>(null);
  const period = ref<ReportPeriodDTO>({ kind: 'week', from: '', to: '' });
  const plan = shallowRef<ReportPlanDTO | null>(null);
  const planning = ref(false);
  const phase = ref<ReportPhase>('plan');
  const progress = shallowRef<ReportProgress>(NO_PROGRESS);
  const saved = shallowRef<SavedReportDTO | null>(null);
  const stopped = ref(false);
  const error = ref('');
  let running = '';
  const plans = latest();
  let unlisten: (() => void) | null = null;

  function listen() {
    unlisten ??= on('monitoring:report', (data) => {
      const event = normalizeReportProgress(data);
      if (event && event.id === running) progress.value = advance(progress.value, event);
    });
  }

  async function replan() {
    const req = request.value;
    if (!req) return;
    const ticket = plans();
    planning.value = true;
    error.value = '';
    try {
      const answer = await monitoringFilesClient.planReport(req.scope, period.value);
      if (ticket()) plan.value = answer;
    } catch (reason) {
      if (ticket()) {
        plan.value = null;
        error.value = failureOf(reason).message;
      }
    } finally {
      if (ticket()) planning.value = false;
    }
  }

  /** Without a period the last one chosen stays. */
  function open(scope: ReportScopeDTO, name: string, from?: ReportPeriodDTO) {
    request.value = { scope, name };
    if (from) period.value = { ...from };
    plan.value = null;
    phase.value = 'plan';
    saved.value = null;
    stopped.value = false;
    error.value = '';
    void replan();
  }

  function choosePeriod(next: ReportPeriodDTO) {
    period.value = next;
    stopped.value = false;
    void replan();
  }

  async function save() {
    const req = request.value;
    if (!req || phase.value === 'saving') return;
    listen();
    running = newId();
    progress.value = NO_PROGRESS;
    stopped.value = false;
    error.value = '';
    phase.value = 'saving';
    const id = running;
    try {
      const result = await monitoringFilesClient.exportReport(id, req.scope, period.value);
      if (id !== running) return;
      saved.value = result;
      // No result: the save dialog was closed, or the report was stopped.
      phase.value = result ? 'saved' : 'plan';
    } catch (reason) {
      if (id !== running) return;
      error.value = failureOf(reason).message;
      phase.value = 'plan';
    } finally {
      if (id === running) running = '';
    }
  }

  async function stop() {
    const id = running;
    if (!id) return;
    stopped.value = true;
    try {
      await monitoringFilesClient.cancelReport(id);
    } catch (reason) {
      error.value = failureOf(reason).message;
    }
  }

  function close() {
    if (running) void stop();
    running = '';
    plans.drop();
    request.value = null;
    unlisten?.();
    unlisten = null;
  }

  return { request, period, plan, planning, phase, progress, saved, stopped, error, open, choosePeriod, save, stop, close };
});
