export const WINDOW_INIT_DATA_FROM_VLB = '__window_init_data_from_vlb__';
export const WINDOW_INIT_DATA_QUEUE = '__window_init_data_queue__';

export const host_event = Object.freeze({ SOCKET_REQUEST: 'socket_request' });

export const app_parts = Object.freeze({
  VELTO_FRONTEND: 'velto_frontend',
  VELTO_BACKEND: 'velto_backend',
  VELTO_ENGINE: 'velto_engine',
});

export const SupportedLanguage = Object.freeze({ en_US: 'en-US', zh_CN: 'zh-CN' });
