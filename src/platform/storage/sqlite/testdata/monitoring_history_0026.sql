-- A workspace whose history is still in the first format (schema step 0026): beats of two
-- monitors, one of them against a stand, and the exchanges two of them recorded.
INSERT INTO exchanges (id, sequence, origin, scheme, state, method, host, path, status_class,
                       started_at, server_address, response_body_size)
VALUES ('ex-tls', 1, 'uptime', 'https', 'failed', 'GET', 'api.example', '/health', '', '2024-03-05T10:00:00Z', '', 0),
       ('ex-503', 2, 'uptime', 'https', 'completed', 'GET', 'api.example', '/health', '5xx', '2024-03-05T10:05:00Z', '203.0.113.7:443', 118);

INSERT INTO monitor_beats (id, monitor_id, checked_at, status, status_code, total_ms, dns_ms,
                           connect_ms, tls_ms, ttfb_ms, message, exchange_id, manual,
                           message_phrase, exchange_keep, shape_total, shape_paths)
VALUES
  -- 12.345 ms in tenths is 123.45, stored as 123.
  (1, 'health', 1709632800000, 'up', 200, 12.345, 1.25, 2.5, 3.75, 9.99, '', '', 0, '', '', 0, '[]'),
  -- A connect failure whose text names a TLS fault.
  (2, 'health', 1709632860000, 'down', 0, 30.0, 0, 0, 0, 0,
   'couldn''t connect to the server: remote error: TLS: handshake failure', 'ex-tls', 0,
   '{"key":"requester.connect-server","args":{"error":"remote error: TLS: handshake failure"}}', 'failure', 0, '[]'),
  -- A plain refused connection.
  (3, 'health', 1709632920000, 'pending', 0, 5.0, 0, 0, 0, 0, 'connection refused', '', 0,
   '{"key":"requester.connect-server"}', '', 0, '[]'),
  -- Two beats of one millisecond: only the first survives.
  (4, 'health', 1709632980000, 'down', 503, 40.0, 0, 0, 0, 0, 'status 503', 'ex-503', 1,
   '{"key":"domain.uptime.fail.status","args":{"code":503}}', 'failure', 0, '[]'),
  (5, 'health', 1709632980000, 'up', 200, 10.0, 0, 0, 0, 0, '', '', 0, '', '', 0, '[]'),
  -- A slow up beat with a changed response model, and a down one with a change.
  (6, 'health', 1709633040000, 'up', 200, 900.0, 0, 0, 0, 0, 'slow', '', 0,
   '{"key":"domain.uptime.fail.slow"}', 'shape', 2,
   '[{"path":"$.id","kind":"type","was":["number"],"now":["string"]}]'),
  (7, 'health', 1709633100000, 'down', 404, 15.0, 0, 0, 0, 0, '', '', 0, '', '', 1,
   '[{"path":"$.name","kind":"missing","was":["string"],"now":[]}]'),
  -- Cause rules by message key, prefixes in any letter case.
  (8, 'health~staging', 1709632800000, 'down', 0, 0, 0, 0, 0, 0, 'timed out', '', 0,
   '{"key":"requester.server-did-not-respond-within"}', '', 0, '[]'),
  (9, 'health~staging', 1709632801000, 'down', 0, 0, 0, 0, 0, 0, '', '', 0,
   '{"key":"Requester.Error.Bad-URL"}', '', 0, '[]'),
  (10, 'health~staging', 1709632802000, 'down', 0, 0, 0, 0, 0, 0, '', '', 0,
   '{"key":"requester.error.request-canceled"}', '', 0, '[]'),
  (11, 'health~staging', 1709632803000, 'down', 422, 0, 0, 0, 0, 0, 'unprocessable', '', 0, '', '', 0, '[]'),
  (12, 'health~staging', 1709632804000, 'down', 0, 0, 0, 0, 0, 0, '', '', 0,
   '{"key":"Domain.Uptime.Fail.Body-Contains"}', '', 0, '[]'),
  (13, 'health~staging', 1709632805000, 'down', 0, 0, 0, 0, 0, 0, 'what', '', 0, 'not json', '', 0, '[]'),
  (14, 'health~staging', 1709632806000, 'pending', 0, 0, 0, 0, 0, 0, '', '', 0,
   '{"key":"core.monitoring.failure.no-environment"}', '', 0, '[]'),
  (15, 'health~staging', 1709632807000, 'paused', 0, 0, 0, 0, 0, 0, '', '', 0, '', '', 0, '[]');

-- The first format's hourly row of the first monitor, counted before the conversion.
INSERT INTO monitor_hours (monitor_id, hour, checks, up, degraded, down, total_ms_sum, total_ms_max)
VALUES ('health', 1709632800000, 6, 3, 0, 3, 1000.0, 900.0);
