<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CLinkIndicator</name>
    <message>
        <source>未连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接已断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接已断开，正在重新连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课堂服务器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>直播视频</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>教室中控</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1分%2秒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1时%2分%3秒</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>尚无画面</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 秒前</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画面: %1 帧/秒，%2 kbit/s
丢失数据报: %3，乱序数据报: %4
最后一帧画面: %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课堂</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>视频</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中控</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2
自 %3 起（%4）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
第 %1 次重新连接: %2 秒后</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
第 %1 次重新连接: 正在进行</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CLumadesk</name>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最小化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开始时间: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>结束时间: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课程名称: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>讨 论</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>成员(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作 业</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课堂互动不可用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课程服务器拒绝了本次登录，或成员、作业页面未能启动。
讨论、成员和作业功能暂时无法使用；直播画面和教室控制不受影响。
请关闭控制台后重新进入课堂，如仍失败请联系管理员。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开课堂记录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课堂记录文件夹</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>课堂记录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>还没有课堂记录。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法打开 %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CVideoWidget</name>
    <message>
        <source>视频信号中断</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
正在重新连接…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWndDisplay</name>
    <message>
        <source>更换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更换数据源</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入数据源地址!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连 接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设为默认</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接数据源失败,
请检查数据源!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源地址格式不正确,
请重新输入!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源地址: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>错误</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWndFarCtrl</name>
    <message>
        <source>远遥控制:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置预置位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>低</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWndHomeWork</name>
    <message>
        <source>布置作业</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>与课堂服务器的连接已断开，作业未布置，请稍后再试!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>获取详细信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>获取作业结果</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请先选择一道作业题!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>错误</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWndLayout</name>
    <message>
        <source>视频布局:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWndTalk</name>
    <message>
        <source>与课堂服务器的连接已断开，正在重新连接…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>与课堂服务器的连接已断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已重新连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>【公告】:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>表情</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发送图片</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全体禁言</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发布公告</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>发 送</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>公告</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>消息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>解除全体禁言</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>与课堂服务器的连接已断开，%1未发送</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CWndUserList</name>
    <message>
        <source>全体点名</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>禁言</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接已断开，%1未发送</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>解除禁言</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>还没有学生登录，无法点名!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>点名</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>第%1次点名结果: %2/%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>获取第%1次点名结果失败!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeWorkTexts</name>
    <message>
        <source>单选题</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>多选题</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>判断题</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>填空题</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未知题型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>题型: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>题目: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选项: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正确答案: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>对  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正确</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>答题情况: 答题人数: %1
答对人数: %2,答错人数: %3,未答人数: %4</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TalkEditMenu</name>
    <message>
        <source>剪切</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>复制</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>删除</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全选</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>清空</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
